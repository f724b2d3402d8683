/*
 * Implements `decode`. It reads each named file of fixed-size mobile records in chunks and prints
 * the short and the full text form of every whole record. Bytes carry over between chunks, so a
 * record split by a read boundary is still decoded. Leftover bytes at the end are reported as an
 * incomplete record. The status is 1 if any file failed, but later files are still decoded.
 */
#include "commands.h"

#include "base/settings.h"
#include "device/mobile.h"
#include "device/textbuffer.h"
#include "device/textformcontext.h"

#include <QFile>
#include <cstdio>

namespace {

void printError(const QString& text)
{
    std::fputs(qUtf8Printable(QStringLiteral("orvek-tool decode: ") + text + QLatin1Char('\n')), stderr);
}

void writeOut(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // fwrite sends the UTF-8 bytes through the same stdio buffer that runDecode flushes at the
    // end.
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
}

// Prints the two text forms of every whole record of one file; false when the
// file cannot be read or ends in a partial record.
bool decodeFile(const QString& path, TextFormContext& context)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("не читается %1: %2").arg(path, file.errorString()));
        return false;
    }
    constexpr qint64 RecordsPerChunk = 1024;
    TMobile mobile;
    qint64 offset = 0;
    QByteArray pending;
    for (;;) {
        const QByteArray chunk = file.read(RecordsPerChunk * MobileRecordSize);
        // An empty read with no error means end of file; an empty read with an error stops this
        // file.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            printError(QStringLiteral("не читается %1 со смещения %2: %3")
                           .arg(path).arg(offset + pending.size()).arg(file.errorString()));
            return false;
        }
        pending.append(chunk);
        qsizetype used = 0;
        TextBuffer out(4096);
        // Decodes from offset used onward until fromBytes gives no record; each record read moves
        // used on by one record size.
        while (const std::optional<TMobileRecord> record =
                   TMobileRecord::fromBytes(QByteArrayView(pending).sliced(used))) {
            // One TMobile is reused and cleared before each record.
            mobile.Clear();
            mobile.Init(*record);
            mobile.appendPrint(out, context);
            out.ch('\n');
            mobile.appendFullPrint(out, context);
            out.ch('\n');
            used += MobileRecordSize;
        }
        writeOut(out.take());
        offset += used;
        // Only the bytes consumed are dropped. With 1.5 records read, half a record stays pending
        // for the next chunk.
        pending.remove(0, used);
        if (chunk.isEmpty())
            break;
    }
    if (!pending.isEmpty()) {
        printError(QStringLiteral("%1: incomplete record at byte offset %2 (%3 of %4 bytes)")
                       .arg(path).arg(offset).arg(pending.size()).arg(MobileRecordSize));
        return false;
    }
    return true;
}

} // namespace

int runDecode(const QStringList& args)
{
    if (args.isEmpty()) {
        std::fputs("вызов: orvek-tool [--home ПАПКА] decode ФАЙЛ...\n", stderr);
        return 2;
    }
    // The regional settings and code page of the program folder's orvekm.ini.
    ReadSettings();
    TextFormContext context(Regional);
    int status = 0;
    for (const QString& path : args) {
        if (!decodeFile(path, context))
            status = 1;
    }
    std::fflush(stdout);
    return status;
}
