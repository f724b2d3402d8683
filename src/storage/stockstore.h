#pragma once

#include "base/regionalsettings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <array>

class TDM;

// One rack position and the identifier in it; row and column from 1, as the
// database stores them.
struct StockCell
{
    int row = 0;
    int col = 0;
    QString id;
    bool operator==(const StockCell&) const = default;
};

// Start and end of one phase run; both invalid when the stock has no run of
// that type, the end invalid while the run is open.
struct StockPeriod
{
    QDateTime start;
    QDateTime end;
};

// What saving a rack asks for.
struct StockSaveRequest
{
    int model = 0;            // database id of the model
    QString modelText;        // the model list's text, for the test file
    int rows = 0;
    int cols = 0;
    QList<StockCell> cells;   // cells not listed are empty
    QDateTime now;            // names and dates the test file
};

struct StockSaveResult
{
    struct Refused
    {
        QString id;
        QString reason;       // the server's text
    };

    int stock = 0;            // the new stock number; 0 when nothing was stored
    int newStockId = 0;       // what NewStockID returned
    QString filePath;         // the test file written
    QString fileError;        // the test file could not be written; no device was registered
    QList<Refused> refused;   // devices the database refused
};

// A stored stock as loading reads it.
struct StoredStock
{
    int id = 0;
    int rows = 0;
    int cols = 0;
    bool sizeFromDevices = false;   // the stock had no size; rows and cols come from its devices
    int model = 0;
    QString modelName;
    QDateTime dt;
    QList<StockCell> devices;       // only those inside rows x cols
    std::array<StockPeriod, 4> periods;   // by test type: [0] normal conditions ... [3] control check
};

// Saving and loading of stocks: the database writes and reads and the test
// file, on plain values. Every value is bound; a failure throws DatabaseError.
class StockStore final
{
public:
    StockStore(TDM& dm, const RegionalSettings& regional);

    // Creates the stock (throws DatabaseError when the database refuses it),
    // writes the test file under `testsFolder` (created
    // when missing) and registers every non-empty cell, trimmed.
    StockSaveResult save(const StockSaveRequest& request, const QString& testsFolder);

    // The number of the stock just created, from the database; 0 without a
    // connection. Throws DatabaseError.
    int NewStockID();

    // Highest row and column of the stock's devices (0, 0 without devices).
    // Throws DatabaseError.
    struct Size
    {
        int rows = 0;
        int cols = 0;
    };
    Size GetStockSize(int num);

    // Reads the stock; throws DatabaseError (also when no stock has this number).
    StoredStock load(int num);

    // Test file name: model text (characters that cannot stand in a file name
    // replaced by '_') + "_dd_MM_yy_HH_mm" + ".txt".
    static QString testFileName(const QString& modelText, const QDateTime& now);
    // The test file's lines, each ending with CR LF, in the given code page.
    static QByteArray testFileText(int stock, const StockSaveRequest& request, const QByteArray& codePage);
    // Leading and trailing blanks and control characters removed.
    static QString trimmed(const QString& text);

private:
    StoredStock listed(int num);
    bool writeTestFile(const QString& folder, int stock, const StockSaveRequest& request,
                       StockSaveResult* result);

    TDM& m_dm;
    RegionalSettings m_regional;
};
