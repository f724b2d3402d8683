/*
 * Both ends of a line-based protocol for reading a workbook's serial-number rows in a separate
 * helper process. WorkbookFrames is the helper's side: writeRows sends a greeting, then a sheet
 * frame and its rows for each of sheets 1 and 2, and ends with end or stops with fail; regional
 * settings travel as command-line options. WorkbookReader is the application's side: it starts the
 * helper, parses its standard output into WorkbookRow batches emitted as rowsRead, and emits
 * finished with an empty reason on success or with the reason it stopped.
 */
#include "workbook/workbookreader.h"

#include "base/installedfiles.h"
#include "base/plural.h"
#include "workbook/workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <memory>

namespace {

constexpr int SheetsRead = 2;
constexpr int FirstDataRow = 2;
constexpr int ZnColumn = 1;
constexpr int IdColumn = 2;
// A frame longer than this is no reader's: a cell holds at most 32,767 characters.
constexpr qsizetype MaxFrameBytes = 4 * 1024 * 1024;

// n tabs give n+1 fields, and an empty line gives one empty field; the views point into the line's
// bytes.
QList<QByteArrayView> splitFields(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype from = 0;
    for (qsizetype tab = line.indexOf('\t'); tab >= 0; tab = line.indexOf('\t', from)) {
        fields.append(line.sliced(from, tab - from));
        from = tab + 1;
    }
    fields.append(line.sliced(from));
    return fields;
}

void writeFrame(std::FILE* out, std::initializer_list<QByteArray> fields)
{
    QByteArray line;
    for (const QByteArray& field : fields) {
        if (!line.isEmpty())
            line += '\t';
        line += field;
    }
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
}

struct RegionalOption
{
    const char* name;
    QString RegionalSettings::*text = nullptr;
    QChar RegionalSettings::*character = nullptr;
    int RegionalSettings::*number = nullptr;
};

const RegionalOption regionalOptions[] = {
    {"--decimal-separator", nullptr, &RegionalSettings::decimalSeparator},
    {"--thousand-separator", &RegionalSettings::thousandSeparator},
    {"--date-separator", nullptr, &RegionalSettings::dateSeparator},
    {"--time-separator", nullptr, &RegionalSettings::timeSeparator},
    {"--short-date-format", &RegionalSettings::shortDateFormat},
    {"--long-time-format", &RegionalSettings::longTimeFormat},
    {"--currency-string", &RegionalSettings::currencyString},
    {"--currency-format", nullptr, nullptr, &RegionalSettings::currencyFormat},
    {"--currency-decimals", nullptr, nullptr, &RegionalSettings::currencyDecimals},
};

} // namespace

// Works on UTF-8 bytes. Backslash, tab, newline and carriage return become two-character escapes,
// so no field holds a separator; a tab in a text, for example, becomes a backslash followed by t.
QByteArray WorkbookFrames::escape(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

bool WorkbookFrames::unescape(QByteArrayView field, QString* text)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i]) {
        case '\\':
            bytes += '\\';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        default:
            return false;
        }
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

QStringList WorkbookFrames::regionalArguments(const RegionalSettings& regional)
{
    QStringList args;
    for (const RegionalOption& option : regionalOptions) {
        args << QLatin1String(option.name);
        if (option.text)
            args << regional.*option.text;
        else if (option.character)
            args << QString(regional.*option.character);
        else
            args << QString::number(regional.*option.number);
    }
    return args;
}

// Only the first occurrence of each option is taken, and its name and value are removed from args.
bool WorkbookFrames::takeRegionalArguments(QStringList* args, RegionalSettings* regional, QString* error)
{
    for (const RegionalOption& option : regionalOptions) {
        const qsizetype at = args->indexOf(QLatin1String(option.name));
        if (at < 0)
            continue;
        if (at + 1 >= args->size()) {
            *error = QLatin1String(option.name) + QLatin1String(" needs a value");
            return false;
        }
        const QString value = args->at(at + 1);
        args->remove(at, 2);
        bool ok = true;
        if (option.text)
            regional->*option.text = value;
        else if (option.character)
            ok = value.size() == 1 && (regional->*option.character = value[0], true);
        else
            regional->*option.number = value.toInt(&ok);
        if (!ok) {
            *error = QLatin1String(option.name) + QLatin1String(": bad value ") + value;
            return false;
        }
    }
    return true;
}

void WorkbookFrames::writeFailure(const QString& reason, std::FILE* out)
{
    writeFrame(out, {"fail", escape(reason)});
    std::fflush(out);
}

void WorkbookFrames::ImportSerialNumbers(const Workbook& book, int sheet, std::FILE* out)
{
    // Every row up to and including the first with an empty factory number is sent with both
    // texts; no row is filtered here.
    writeFrame(out, {"sheet", QByteArray::number(sheet)});
    for (int r = FirstDataRow;; ++r) {
        const QString zn = book.cellText(sheet, r, ZnColumn);
        const QString id = book.cellText(sheet, r, IdColumn);
        writeFrame(out, {"row", escape(zn), escape(id)});
        if (zn.isEmpty())
            return;
    }
}

int WorkbookFrames::writeRows(const QString& fileName, const RegionalSettings& regional, std::FILE* out)
{
    // The greeting goes out before the file is opened, so the first line is the greeting whether
    // or not the book opens, which readOutput requires.
    writeFrame(out, {Greeting});
    QString reason;
    const std::unique_ptr<Workbook> book = Workbook::open(fileName, regional, &reason);
    if (!book) {
        writeFailure(reason, out);
        return 1;
    }
    for (int sheet = 1; sheet <= SheetsRead; ++sheet) {
        if (sheet > book->worksheetCount()) {
            writeFailure(book->worksheetCount() == 0 ? WorkbookText::damaged()
                         : QStringLiteral("в книге %1, нет листа %2")
                               .arg(book->worksheetCount() == 1 ? QStringLiteral("только один лист")
                                                                : Plural::count(book->worksheetCount(), Plural::Sheets))
                               .arg(sheet),
                         out);
            return 1;
        }
        QString unreadable;
        if (!book->loadWorksheet(sheet, &unreadable)) {
            writeFailure(QStringLiteral("лист %1: %2").arg(sheet).arg(unreadable), out);
            return 1;
        }
        ImportSerialNumbers(*book, sheet, out);
    }
    writeFrame(out, {"end"});
    std::fflush(out);
    return 0;
}

WorkbookReader::WorkbookReader(const RegionalSettings& regional, QObject* parent)
    : QObject(parent), m_regional(regional), m_program(defaultProgram())
{
    // On timeout an earlier reason is kept; otherwise the reason names the limit in whole seconds,
    // rounded up and at least 1 (1500 ms gives 2 s). The helper is killed, and its finished signal
    // ends the read.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_reason.isEmpty())
            m_reason = QStringLiteral("книга не прочитана за %1 с, чтение прервано (файл поврежден или слишком велик)")
                           .arg(qMax(1, (m_timeLimitMs + 999) / 1000));
        if (m_process)
            m_process->kill();
    });
}

WorkbookReader::~WorkbookReader()
{
    // Disconnecting first keeps processEnded and finished from running during destruction. The
    // helper is then killed and waited for up to 5 s.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

QString WorkbookReader::defaultProgram()
{
    return InstalledFiles::helperProgram(QStringLiteral("orvek-workbook-reader"));
}

void WorkbookReader::start(const QString& fileName)
{
    // One read at a time; all per-read state is reset here.
    Q_ASSERT(!m_running);
    m_running = true;
    m_greeted = false;
    m_ended = false;
    m_sheet = 0;
    m_reason.clear();
    m_buffer.clear();
    m_process = new QProcess(this);
    // The helper's standard error goes straight to this program's, so only frames arrive on
    // standard output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &WorkbookReader::readOutput);
    connect(m_process, &QProcess::finished, this, &WorkbookReader::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here. In that case QProcess emits no finished signal,
        // while other errors are followed by it and end through processEnded.
        if (error == QProcess::FailedToStart)
            end(QStringLiteral("не запускается программа чтения книг %1: %2")
                    .arg(QDir::toNativeSeparators(m_program), m_process->errorString()));
    });
    QStringList args = WorkbookFrames::regionalArguments(m_regional);
    args << QStringLiteral("--memory-limit-mb") << QString::number(m_memoryLimitMb) << QStringLiteral("--") << fileName;
    m_timer.start(m_timeLimitMs);
    m_process->start(m_program, args, QIODevice::ReadOnly);
}

void WorkbookReader::stop()
{
    if (!m_process)
        return;
    if (m_reason.isEmpty())
        m_reason = QStringLiteral("чтение остановлено");
    m_process->kill();
}

void WorkbookReader::readOutput()
{
    if (!m_process)
        return;
    // Output arrives in arbitrary chunks, so only complete lines are parsed, and a partial last
    // line waits for the next call.
    m_buffer += m_process->readAllStandardOutput();
    QList<WorkbookRow> rows;
    qsizetype from = 0;
    while (m_reason.isEmpty()) {
        const qsizetype eol = m_buffer.indexOf('\n', from);
        if (eol < 0)
            break;
        const QByteArrayView line(m_buffer.constData() + from, eol - from);
        from = eol + 1;
        // The first line must be exactly the greeting. Anything else sets a reason, which stops
        // parsing without killing the helper.
        if (!m_greeted) {
            m_greeted = line == QByteArrayView(WorkbookFrames::Greeting);
            if (!m_greeted)
                m_reason = QStringLiteral("программа чтения книг %1 ответила непонятно").arg(QDir::toNativeSeparators(m_program));
            continue;
        }
        const QList<QByteArrayView> parts = splitFields(line);
        // A frame is accepted only before end and only with its kind's exact field count. Rows are
        // accepted only after a sheet frame, and sheet numbers only one above the last. Any other
        // frame kills the helper.
        bool ok = !m_ended;
        const QByteArrayView kind = parts.value(0);
        if (ok && kind == "row" && parts.size() == 3 && m_sheet > 0) {
            WorkbookRow row;
            row.sheet = m_sheet;
            ok = WorkbookFrames::unescape(parts[1], &row.zn) && WorkbookFrames::unescape(parts[2], &row.id);
            rows.append(std::move(row));
        } else if (ok && kind == "sheet" && parts.size() == 2) {
            const int sheet = parts[1].toInt(&ok);
            ok = ok && sheet == m_sheet + 1;
            m_sheet = sheet;
        } else if (ok && kind == "fail" && parts.size() == 2) {
            QString reason;
            ok = WorkbookFrames::unescape(parts[1], &reason);
            // A fail frame stops parsing but does not kill the helper; an empty reason is replaced
            // by a general one.
            m_reason = reason.isEmpty() ? QStringLiteral("книга не прочитана") : reason;
        } else if (ok && kind == "end" && parts.size() == 1) {
            m_ended = true;
        } else {
            ok = false;
        }
        if (!ok) {
            m_reason = QStringLiteral("программа чтения книг ответила непонятно, чтение прервано");
            m_process->kill();
        }
    }
    m_buffer.remove(0, from);
    // An unfinished line longer than MaxFrameBytes can be no valid frame, so the helper is killed
    // instead of letting the buffer grow.
    if (m_reason.isEmpty() && m_buffer.size() > MaxFrameBytes) {
        m_reason = QStringLiteral("программа чтения книг ответила непонятно, чтение прервано");
        m_process->kill();
    }
    if (!rows.isEmpty())
        emit rowsRead(rows);
}

void WorkbookReader::processEnded()
{
    // Output still unread when the helper exits is parsed first, so its last frames count.
    readOutput();
    QString reason = m_reason;
    // With no reason yet, a crash, an exit before the end frame, or an unfinished line left over
    // becomes the reason. Only a clean exit after end gives the empty reason of success.
    if (reason.isEmpty()) {
        if (m_process->exitStatus() == QProcess::CrashExit)
            reason = QStringLiteral("программа чтения книг завершилась аварийно (файл поврежден или имеет "
                                    "неизвестный формат)");
        else if (!m_ended || !m_buffer.isEmpty())
            reason = QStringLiteral("программа чтения книг завершилась с кодом %1, не дочитав книгу")
                         .arg(m_process->exitCode());
    }
    end(reason);
}

void WorkbookReader::end(const QString& reason)
{
    // The running flag lets finished be emitted once per read, even when end is reached more than
    // once.
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    if (m_process) {
        // The process is disconnected and deleted later, since this can run inside one of its own
        // signals.
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    emit finished(reason);
}
