#pragma once

#include "base/regionalsettings.h"
#include "workbook/workbookreader.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QThread;
class TDM;

// Pairs of factory number and device identifier read from the first two
// worksheets of a workbook: from row 2 on, factory number in column 1,
// identifier in column 2. A row without an identifier is skipped; the first
// row without a factory number ends the worksheet (and is still stored when
// it holds an identifier). Every pair is stored on its own as it is read.
//
// The workbook is read by a program of its own (WorkbookReader), so a damaged
// file can only end the import with a message; the pairs are stored on a
// thread of their own with a connection of their own, so the thread that
// starts the import, the window's, never waits for the database.
class SerialImport final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SerialImport)

public:
    // Stores one pair; throws DatabaseError when the database refuses it.
    using StorePair = std::function<void(const QString& id, const QString& zn)>;
    // Makes the store on the storing thread before the first pair; the store
    // is released there when the import ends.
    using StoreMaker = std::function<StorePair()>;

    struct Pair
    {
        QString id;
        QString zn;
        bool operator==(const Pair&) const = default;
    };

    struct Result
    {
        // Pairs stored, per worksheet read (first, then second).
        QList<QList<Pair>> stored;
        // Empty on success; otherwise the whole text of the message to show,
        // naming the file and the reason.
        QString error;
        // After a successful read from which no pair came: the text of the
        // warning to show, naming the file.
        QString warning;
        bool ok() const { return error.isEmpty(); }
        // What to show the operator: the failure, else the warning, else nothing.
        QString message() const { return ok() ? warning : error; }
    };

    SerialImport(StoreMaker store, const RegionalSettings& regional, QObject* parent = nullptr);
    ~SerialImport() override;

    // The data module's AddZNomer call on a connection of its own to the
    // data module's database.
    static StoreMaker dataModuleStore(TDM& dm);
    static QString progressCaption(int count);

    // The reader, for its program and limits.
    WorkbookReader* reader() const { return m_reader; }

    // Starts importing worksheets 1 and 2 of the file: progress after every
    // row stored, then finished. Pairs stored before a failure stay stored.
    void start(const QString& fileName);
    bool running() const { return m_running; }

    // start() and a wait for its end, for the site tool.
    Result ImportWorkbook(const QString& fileName);

signals:
    // "Получено N номеров", N the rows read so far on the worksheet that held
    // a factory number.
    void progress(const QString& caption);
    void finished(const SerialImport::Result& result);

private:
    class Writer;

    void readerFinished(const QString& reason);
    void writerDone(const QList<QList<Pair>>& stored, int failedSheet, const QString& dbError);

    StoreMaker m_storeMaker;
    WorkbookReader* m_reader;
    QThread* m_thread = nullptr;
    Writer* m_writer = nullptr;
    QString m_fileName;
    QString m_readError;
    bool m_running = false;
};

Q_DECLARE_METATYPE(SerialImport::Result)
