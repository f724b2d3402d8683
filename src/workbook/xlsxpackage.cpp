/*
 * Reads parts of an .xlsx zip package through libzip. open keeps the archive for the object's
 * lifetime, and the destructor closes it without writing. readPart finds an entry by name
 * regardless of case and leading slashes, and unpacks it within MaxPartSize. relationships reads a
 * part's _rels file and resolves each internal target to a path from the package root, which
 * readPart can then open.
 */
#include "workbook/xlsxpackage.h"

#include "workbook/workbook.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <memory>
#include <zip.h>

namespace {

QByteArray entryName(const QString& name)
{
    QString path = name;
    // Entry names in the zip have no leading slash, so "/xl/workbook.xml" and "xl/workbook.xml"
    // name the same part.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path.toUtf8();
}

// The part's folder in the package, "" for the root.
QString folderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString resolve(const QString& sourceFolder, const QString& target)
{
    // An absolute target is taken from the package root: "/xl/styles.xml" gives "xl/styles.xml".
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target).mid(1);
    const QString joined = sourceFolder.isEmpty() ? target : sourceFolder + QLatin1Char('/') + target;
    // Clean against the root so that "../" cannot climb above it.
    return QDir::cleanPath(QStringLiteral("/") + joined).mid(1);
}

QString sizeText(qint64 bytes)
{
    // Whole megabytes, rounded down.
    return QStringLiteral("%1 МБ").arg(bytes / (1024 * 1024));
}

} // namespace

XlsxPackage::XlsxPackage(zip* archive) : m_archive(archive) {}

XlsxPackage::~XlsxPackage()
{
    // zip_discard closes the archive without writing anything back.
    zip_discard(m_archive);
}

std::unique_ptr<XlsxPackage> XlsxPackage::open(const QString& fileName, QString* error)
{
    int code = 0;
    zip* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &code);
    // The libzip error code is not reported; every open failure reads as a damaged workbook.
    if (!archive) {
        *error = WorkbookText::damaged();
        return nullptr;
    }
    return std::unique_ptr<XlsxPackage>(new XlsxPackage(archive));
}

bool XlsxPackage::hasPart(const QString& name) const
{
    return zip_name_locate(m_archive, entryName(name).constData(), ZIP_FL_NOCASE) >= 0;
}

bool XlsxPackage::readPart(const QString& name, QByteArray* bytes, QString* error) const
{
    const QByteArray entry = entryName(name);
    const zip_int64_t index = zip_name_locate(m_archive, entry.constData(), ZIP_FL_NOCASE);
    if (index < 0) {
        *error = QStringLiteral("в книге нет части %1").arg(name);
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) != 0) {
        *error = WorkbookText::damaged(name);
        return false;
    }
    const QString tooLarge = QStringLiteral("часть %1 после распаковки больше %2, книга не прочитана")
                                 .arg(name, sizeText(MaxPartSize));
    // When libzip reports the size from the entry header, it is checked first, so an oversized
    // part is refused before anything is unpacked.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(MaxPartSize)) {
        *error = tooLarge;
        return false;
    }
    // The unique_ptr deleter runs zip_fclose on every return path.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(m_archive, zip_uint64_t(index), 0),
                                                           zip_fclose);
    if (!file) {
        *error = WorkbookText::damaged(name);
        return false;
    }
    // The stated size may lie; the bound holds for what is really unpacked.
    bytes->clear();
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            *error = WorkbookText::damaged(name);
            return false;
        }
        if (n == 0)
            return true;
        // The bound is checked before appending, so bytes never holds more than MaxPartSize, and
        // it is cleared on refusal.
        if (bytes->size() + n > MaxPartSize) {
            bytes->clear();
            *error = tooLarge;
            return false;
        }
        bytes->append(buffer, qsizetype(n));
    }
}

bool XlsxPackage::relationships(const QString& source, QList<Relationship>* list, QString* error) const
{
    list->clear();
    const QString part = entryName(source);
    const QString folder = folderOf(part);
    const QString fileName = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    // The relationships of "xl/workbook.xml" live in "xl/_rels/workbook.xml.rels"; an empty source
    // gives "_rels/.rels" for the package itself.
    const QString relsName = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/")
                             + fileName + QStringLiteral(".rels");
    // A part without a relationships file has no relationships, which is not an error.
    if (!hasPart(relsName))
        return true;
    QByteArray bytes;
    if (!readPart(relsName, &bytes, error))
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // External targets are not parts of the package and are left out.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        list->append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                      resolve(folder, a.value(QLatin1String("Target")).toString())});
    }
    if (xml.hasError()) {
        *error = WorkbookText::damaged(relsName);
        return false;
    }
    return true;
}

QString relationshipKind(const QString& type)
{
    // The last path segment of the type URI; a type without a slash is returned whole.
    return type.mid(type.lastIndexOf(QLatin1Char('/')) + 1);
}
