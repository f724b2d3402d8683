#pragma once

#include "base/regionalsettings.h"

#include <QList>
#include <QString>
#include <functional>

class TDM;
class Workbook;

// Pairs of factory number and device identifier read from the first two
// worksheets of a workbook: from row 2 on, factory number in column 1,
// identifier in column 2. A row without an identifier is skipped; the first
// row without a factory number ends the worksheet (and is still stored when
// it holds an identifier). Every pair is stored on its own as it is read.
class SerialImport final
{
public:
    // Stores one pair; throws DatabaseError when the database refuses it.
    using StorePair = std::function<void(const QString& id, const QString& zn)>;
    // The progress caption after every row: "Получено N номеров".
    using Progress = std::function<void(const QString& caption)>;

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

    SerialImport(StorePair store, Progress progress, const RegionalSettings& regional);

    // The data module's AddZNomer call (qZNomera).
    static StorePair dataModuleStore(TDM& dm);
    static QString progressCaption(int count);

    // Imports worksheets 1 and 2 of the file. Pairs stored before a failure
    // stay stored.
    Result ImportWorkbook(const QString& fileName);

    // Imports one worksheet (numbered from 1); stored pairs are appended to
    // *stored. Throws DatabaseError from the store.
    void ImportSerialNumbers(const Workbook& book, int sheet, QList<Pair>* stored);

private:
    StorePair m_store;
    Progress m_progress;
    RegionalSettings m_regional;
};
