#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

struct zip;

// The zip package of an Office Open XML document, read part by part: nothing
// is unpacked until a part is asked for, and a part whose unpacked size passes
// MaxPartSize is refused, so a small file cannot make the program take
// gigabytes. Part names are matched without regard to case and may be given
// with or without the leading '/'.
class XlsxPackage final
{
public:
    static constexpr qint64 MaxPartSize = 32 * 1024 * 1024;

    struct Relationship
    {
        QString id;
        QString type;     // the relationship type URI
        QString target;   // the target part's name from the package root, without a leading '/'
    };

    ~XlsxPackage();

    // Null and *error set when the file is no zip package.
    static std::unique_ptr<XlsxPackage> open(const QString& fileName, QString* error);

    bool hasPart(const QString& name) const;
    // The part's bytes; false and *error set when it is missing, too large or damaged.
    bool readPart(const QString& name, QByteArray* bytes, QString* error) const;
    // The relationships of a part ("" for the package's own); a part without
    // a relationships part has none. Targets are resolved against the part's
    // folder; absolute targets stay as they are; external ones are left out.
    bool relationships(const QString& source, QList<Relationship>* list, QString* error) const;

private:
    explicit XlsxPackage(zip* archive);
    Q_DISABLE_COPY_MOVE(XlsxPackage)

    zip* m_archive;
};

// The relationship type's last segment ("officeDocument", "worksheet", ...);
// the transitional and the strict forms end alike.
QString relationshipKind(const QString& type);
