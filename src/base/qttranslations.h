#pragma once

#include <QLocale>

// The language of the workstation's texts and of Qt's own dialogs: the
// system's, and Russian when the system names none (the C/POSIX locale).
QLocale regionalLanguage();

// The language of the screen: the workstation speaks Russian whatever the
// system's language, and so do Qt's own dialogs.
QLocale interfaceLanguage();

// Makes the language the default locale (calendar month and day names, the
// dates of the file dialog) and loads Qt's translations of its own texts
// (standard buttons, file, print and colour dialogs) from Qt's translation
// folder, with the few texts of the file dialog that Qt's Russian file lacks.
// Call once after the application object exists. False when Qt ships no
// translation for the language; the dialogs then stay in English.
bool installQtTranslations(const QLocale& language = interfaceLanguage());
