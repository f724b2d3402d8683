#pragma once

#include "storage/reportrows.h"

#include <QList>
#include <QString>

class TDM;

// The queries the reports read, as typed calls on the data module's
// connection. Each throws DatabaseError with the server's text (also without
// a connection); the action that asked catches it.
class ReportQueries final
{
public:
    explicit ReportQueries(TDM& dm) : m_dm(dm) {}

    // One stock's positions, by row and column (qDeviceRep).
    QList<DevicePlaceRow> devicePlaces(int stock);
    // One stock's per-phase figures of every device (qDeviceDetail).
    QList<DeviceDetailRow> deviceDetails(int stock);
    // One stock's flooding devices (qPSI_TraficTest).
    QList<FloodRow> floods(int stock);
    // One stock's positions with their IMEI, by row and column (qID_IMEI).
    QList<DeviceImeiRow> deviceImeis(int stock);

    // One device's history across stocks (qTestsBy*, qDetailsBy*, qEventsBy*).
    QList<UnitTestRow> unitTests(DeviceKey kind, const QString& key);
    QList<UnitDetailRow> unitDetails(DeviceKey kind, const QString& key);
    QList<UnitEventRow> unitEvents(DeviceKey kind, const QString& key);

    // Positions tested and their verdicts per model, over all time (qModelsStat).
    QList<ModelStatRow> modelStats();

private:
    TDM& m_dm;
};
