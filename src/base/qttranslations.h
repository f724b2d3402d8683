#pragma once

#include <QLocale>

// The language of the workstation's texts and of Qt's own dialogs: the
// system's, and Russian when the system names none (the C/POSIX locale).
QLocale regionalLanguage();

// Makes the regional language the default locale (calendar month and day
// names) and loads Qt's translations of its own texts (standard buttons,
// file, print and colour dialogs) from Qt's translation folder. Call once
// after the application object exists. False when Qt ships no translation
// for the language; the dialogs then stay in English.
bool installQtTranslations(const QLocale& language = regionalLanguage());
