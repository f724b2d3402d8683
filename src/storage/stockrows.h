#pragma once

#include <QDateTime>
#include <QString>

// The rows of the stock browser, as values.

// A stored stock (qStock), newest first.
struct StockListRow
{
    qint64 id = 0;
    int model = 0;
    QDateTime dt;             // invalid when not stored
    int rows = 0;
    int cols = 0;
    QString modelName;
};

// A device of a stock at its rack position (qTestDev).
struct StockDeviceRow
{
    QString idDev;
    int row = 0;
    int col = 0;
};

// A phase run of a stock (qPSI_TEST), the ended ones latest end first, the
// open ones last.
struct StockPhaseRow
{
    qint64 id = 0;
    QDateTime start;
    QDateTime end;            // invalid while the run is open
    int type = 0;
    qint64 stock = 0;
    QString typeName;
};
