/*
 * Picks the locales and installs Qt's own translations. installQtTranslations sets the default
 * locale. For languages other than English and C, it loads qtbase from Qt's translation folder
 * into a translator parented to the application object. For Russian, it then installs
 * FileDialogTexts, which answers only the two icon-provider contexts.
 */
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

namespace {

// Texts of the file dialog's icon provider that Qt's Russian translation
// leaves out, so the non-native dialog would show "Folder" and "Drive".
class FileDialogTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // Nothing is ever loaded into this translator, so without this override the base class would
    // report it as empty.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0)
            return {};
        static const struct
        {
            const char* source;
            const char16_t* text;
        } texts[] = {{"Drive", u"Диск"}, {"File Folder", u"Папка"}, {"Folder", u"Папка"}, {"Alias", u"Ярлык"},
                     {"Shortcut", u"Ярлык"}, {"Unknown", u"Неизвестный"}};
        for (const auto& t : texts) {
            if (qstrcmp(sourceText, t.source) == 0)
                return QString::fromUtf16(t.text);
        }
        return {};
    }
};

} // namespace

QLocale interfaceLanguage()
{
    return QLocale(QLocale::Russian, QLocale::Russia);
}

bool installQtTranslations(const QLocale& language)
{
    QLocale::setDefault(language);
    // Qt's own texts are already English, so for English and C only the default locale changes.
    if (language.language() == QLocale::English || language.language() == QLocale::C)
        return true;
    // qtbase holds the texts of the widgets and dialogs; the application owns the translator.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // Qt consults the last installed translator first, so FileDialogTexts is asked before qtbase.
    // Its empty answers for other texts pass them on.
    QCoreApplication::installTranslator(translator);
    if (language.language() == QLocale::Russian)
        QCoreApplication::installTranslator(new FileDialogTexts(QCoreApplication::instance()));
    return true;
}
