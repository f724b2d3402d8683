#pragma once

#include <QString>

// Names of the files the program writes into its own folders (device files,
// reports). Only what could leave the folder or cannot name a file is unsafe:
// an empty name, "." and "..", a path separator, a control character.
namespace FileNames {

// True when the name names a file inside a folder.
bool isPlain(const QString& name);

// The text with each path separator and control character replaced by '_',
// for a part of a file name that comes from data (a model name, a factory
// number), which must name its file rather than stop the work.
QString safePart(const QString& text);

} // namespace FileNames
