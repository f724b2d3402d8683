#include "base/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QLocale regionalLanguage()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return system;
}

bool installQtTranslations(const QLocale& language)
{
    QLocale::setDefault(language);
    if (language.language() == QLocale::English || language.language() == QLocale::C)
        return true;
    // qtbase holds the texts of the widgets and dialogs; the application owns the translator.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
