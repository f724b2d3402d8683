/*
 * Reads factory-number and identifier pairs from worksheets 1 and 2 of a workbook and hands each
 * pair to a StorePair callback as soon as it is read, reporting progress after every row.
 * ImportWorkbook opens the book and checks that each sheet exists and loads. It then lets
 * ImportSerialNumbers walk the sheet's rows. Every failure becomes one error text naming the file,
 * and a read that stored nothing from either sheet becomes a warning. dataModuleStore supplies the
 * callback that runs the data module's qZNomera procedure.
 */
#include "storage/workbook/serialimport.h"

#include "storage/databaseerror.h"
#include "storage/datamodule.h"
#include "storage/workbook/workbook.h"

#include <QDir>
#include <algorithm>

namespace {

constexpr int FirstDataRow = 2;
constexpr int ZnColumn = 1;
constexpr int IdColumn = 2;
constexpr int SheetsRead = 2;

QString failure(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Серийные номера из файла %1 не загружены: %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

} // namespace

SerialImport::SerialImport(StorePair store, Progress progress, const RegionalSettings& regional)
    : m_store(std::move(store)), m_progress(std::move(progress)), m_regional(regional)
{
}

SerialImport::StorePair SerialImport::dataModuleStore(TDM& dm)
{
    // Captures dm by reference, so the data module must outlive the returned function. A missing
    // connection is thrown as DatabaseError, like a refused pair, so ImportWorkbook reports both
    // as a database error.
    return [&dm](const QString& id, const QString& zn) {
        if (!dm.connected())
            throw DatabaseError(QStringLiteral("нет соединения с БД"));
        dm.qZNomera->setParam(QStringLiteral("id"), id);
        dm.qZNomera->setParam(QStringLiteral("zn"), zn);
        dm.qZNomera->execProc();
    };
}

QString SerialImport::progressCaption(int count)
{
    return QStringLiteral("Получено ") + QString::number(count) + QStringLiteral(" номеров");
}

SerialImport::Result SerialImport::ImportWorkbook(const QString& fileName)
{
    Result result;
    QString reason;
    const std::unique_ptr<Workbook> book = Workbook::open(fileName, m_regional, &reason);
    if (!book) {
        result.error = failure(fileName, reason);
        return result;
    }
    for (int sheet = 1; sheet <= SheetsRead; ++sheet) {
        // Sheet 1 can only be missing from a book with no worksheets, and sheet 2 only from a book
        // with a single worksheet; that is how the reason text is picked.
        if (sheet > book->worksheetCount()) {
            result.error = failure(fileName, book->worksheetCount() == 1
                                                 ? QStringLiteral("в книге только один лист, нет листа 2")
                                                 : QStringLiteral("в книге нет листов"));
            return result;
        }
        QString unreadable;
        if (!book->loadWorksheet(sheet, &unreadable)) {
            result.error = failure(fileName, QStringLiteral("лист %1: %2").arg(sheet).arg(unreadable));
            return result;
        }
        // The sheet's list is added before its rows are read. After a database failure partway
        // through sheet 2, the result still holds sheet 1's pairs and the sheet 2 pairs already
        // stored.
        result.stored.append(QList<Pair>());
        try {
            ImportSerialNumbers(*book, sheet, &result.stored.last());
        } catch (const DatabaseError& e) {
            result.error = failure(fileName, QStringLiteral("лист %1: Ошибка БД: %2").arg(sheet).arg(e.text()));
            return result;
        }
    }
    if (std::all_of(result.stored.cbegin(), result.stored.cend(), [](const QList<Pair>& sheet) { return sheet.isEmpty(); }))
        result.warning = QStringLiteral("Из файла %1 не загружено ни одного номера: на листах 1 и 2 нет пар "
                                        "\"заводской номер (столбец 1) - идентификатор (столбец 2)\" начиная со строки 2")
                             .arg(QDir::toNativeSeparators(fileName));
    return result;
}

void SerialImport::ImportSerialNumbers(const Workbook& book, int sheet, QList<Pair>* stored)
{
    int withNumber = 0;
    for (int r = FirstDataRow;; ++r) {
        const QString zn = book.cellText(sheet, r, ZnColumn);
        const QString id = book.cellText(sheet, r, IdColumn);
        if (!id.isEmpty()) {
            // Storing comes before appending, so a pair the store throws on is not listed. Trace:
            // rows 2 and 3 with numbers and row 4 with only an identifier store three pairs and
            // send captions for 1, 2 and 2 numbers.
            m_store(id, zn);
            stored->append({id, zn});
        }
        if (!zn.isEmpty())
            ++withNumber;
        if (m_progress)
            m_progress(progressCaption(withNumber));
        if (zn.isEmpty())
            return;
    }
}
