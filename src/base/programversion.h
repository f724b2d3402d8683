#pragma once

#include <QString>
#include <QStringList>

// The version of this build: the project's version and, when it was built
// from a git checkout, the commit (1.0.0+g818e057).
QString programVersion();

// For programs without a command line parser of their own: when ARGUMENTS
// hold --version, prints "PROGRAM VERSION" on stdout and returns true.
bool printVersionIfAsked(const QStringList& arguments, const char* program);
