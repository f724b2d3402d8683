/*
 * Checks that ZipBounds::sizesFit refuses, with a reason, a workbook archive whose recorded sizes
 * are inflated or whose central directory is gone. It also checks that Workbook::open then fails
 * with an error containing that reason. The untouched book passes.
 */
#include "storage/workbook.h"
#include "storage/zipbounds.h"

#include "common/testsupport.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A workbook that claims sizes it does not have is refused before its reader
// takes them as they are (a few kilobytes claiming gigabytes).
TEST(ZipBounds, StatedSizesPastTheBoundsAreRefused)
{
    const QByteArray book = testsupport::readFileBytes(testsupport::fixturePath(QStringLiteral("workbooks/serials.xlsx")));
    ASSERT_FALSE(book.isEmpty());
    // The last end-of-central-directory signature marks the record whose offset 16 holds where the
    // central directory starts.
    const qsizetype end = book.lastIndexOf(QByteArray("PK\x05\x06", 4));
    ASSERT_GT(end, 0);
    const qsizetype entry = qFromLittleEndian<quint32>(book.constData() + end + 16);
    // Offset 42 of the first directory entry gives where that member's local header begins.
    const qsizetype local = qFromLittleEndian<quint32>(book.constData() + entry + 42);
    // Each case patches one little-endian 32-bit field in a copy of the book.
    auto with = [&](qsizetype at, quint32 value) {
        QByteArray changed = book;
        qToLittleEndian(value, changed.data() + at);
        return changed;
    };
    struct Case
    {
        const char* what;
        QByteArray archive;
    };
    const Case refused[] = {
        {"packed size of the directory", with(entry + 20, 2673345021u)},
        {"unpacked size of the directory", with(entry + 24, 0x7FFFFFFFu)},
        {"unpacked size of the member's own header", with(local + 22, 0x7FFFFFFFu)},
        {"no directory", book.left(end)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        QString reason;
        EXPECT_FALSE(ZipBounds::sizesFit(c.archive, &reason));
        EXPECT_FALSE(reason.isEmpty());
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        testsupport::writeFileBytes(path, c.archive);
        QString error;
        EXPECT_FALSE(Workbook::open(path, RegionalSettings::russian(), &error));
        EXPECT_TRUE(error.contains(reason)) << error.toStdString();
    }
    QString reason;
    EXPECT_TRUE(ZipBounds::sizesFit(book, &reason)) << reason.toStdString();
}

} // namespace
