#pragma once

#include "base/regionalsettings.h"
#include "storage/stockstore.h"

#include <QDateTime>
#include <QString>
#include <QList>
#include <QStringList>
#include <array>

// Slots of one rack position in the rack result table `arr`.
enum RackSlot : int {
    SlotZN = 0,        // factory number
    SlotID = 1,        // device identifier
    SlotNU = 2,        // status word of normal conditions
    SlotLO = 3,        // low temperature
    SlotHI = 4,        // high temperature
    SlotKP = 5,        // control check
    SlotCount = 6
};

// arr[row][col][slot], rows and columns 0-based, SlotCount texts per position.
using RackTable = QList<QList<QStringList>>;

// The stock loaded last, as the stock actions and the reports share it: one
// value, owned by the main window and passed by reference.
struct ReportContext
{
    // Read.
    int ReportTest = 0;            // stock chosen for the reports; 0 = none
    int TestNo = 0;                // stock number shown in the text summary
    QString Model;                 // model name of the stock loaded last
    QDateTime TestDate;            // creation time of the stock loaded last
    std::array<StockPeriod, 4> periods; // phase 1 (normal conditions) is periods[0]
    QString ModelSelectorText;     // text of cbModels, the first part of the stem
    RegionalSettings regional;     // separators, money format and code page

    // Read and written.
    int Rows = 0;                  // set by the rack-grid report when both are 0
    int Cols = 0;
    QString TestFile;              // stem of the last batch run
    RackTable arr;                // rack result table of the last rack-grid report

    // Model, size, creation time and phases of a stock just loaded.
    void takeStoredStock(const StoredStock& stored);
};

// The state that loading a saved stock on the reports page leaves: the stock
// chosen for the reports and its model, size, creation time and phases.
ReportContext storedStockContext(const StoredStock& stored, const RegionalSettings& regional);
