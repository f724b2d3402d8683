#pragma once

#include <QStringList>

class TDM;

// One function per command of orvek-tool. Each gets the arguments after its
// command word (with --home already taken out and applied) and returns the
// process exit status; output goes to stdout, errors to stderr.
int runDecode(const QStringList& args);
int runFormat(const QStringList& args);
int runTemplateCheck(const QStringList& args);
int runDb(const QStringList& args);
// `db call NAME [ARG]`, reached through runDb.
int runDbCall(const QStringList& args);
int runDbPrune(const QStringList& args);
int runReport(const QStringList& args);
int runImport(const QStringList& args);
int runLink(const QStringList& args);

// ReadExisting: a missing embedded database file is an error, not created.
enum class DatabaseUse { CreateIfMissing, ReadExisting };

// Opens the database the workstation would open, with the connection values of
// Settings (read beforehand); says why on stderr when it cannot.
bool openSettingsDatabase(TDM& dm, DatabaseUse use = DatabaseUse::CreateIfMissing);
