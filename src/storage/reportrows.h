#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

// The rows the reports read, as values. Numbers the database leaves NULL are
// 0, texts empty.

// A rack position's device and its phase results (PSI_DeviceReport).
struct DevicePlaceRow
{
    int32_t row = 0;          // from 1
    int32_t col = 0;
    QString zn;
    QString idDev;
    int32_t resultNU = 0;     // phase result codes: 1 good, 0 failed, 2 traffic, -1 none
    int32_t resultLO = 0;
    int32_t resultHI = 0;
    int32_t resultKP = 0;
};

// A device's figures in one phase (PSI_Tests_Details joined to its phase name).
struct DeviceDetailRow
{
    QString zn;
    QString id;
    QString name;             // the phase
    int32_t gsmLevel = 0;
    double powerDiff = 0;
    int32_t sats = 0;
    int32_t received = 0;     // messages received (missages_count)
    int32_t numbered = 0;     // messages the device numbered (all_mess)
    int32_t testTime = 0;
    double validPercent = 0;
};

// A device that flooded with one event in one phase (PSI_GetFlood_Devices).
struct FloodRow
{
    QString zn;
    QString id;
    QString test;
    int32_t event = 0;
    int32_t count = 0;
};

// A rack position's identifier and the IMEI the objects table gives it.
struct DeviceImeiRow
{
    int32_t row = 0;
    int32_t col = 0;
    QString imei;             // OBJECTS.ID; empty when the device is not listed there
    QString idDev;
};

// How a device is looked up across stocks.
enum class DeviceKey { FactoryNumber, Identifier };

// What every row of one device's history says about it: the model and the
// other key (the identifier when found by factory number, and back).
struct DeviceNamesRow
{
    QString model;
    QString counterpart;
};

// One stock that held the device, with its four phase results (TestsBy*).
struct UnitTestRow : DeviceNamesRow
{
    QString stock;
    QDateTime created;        // invalid when not stored
    int32_t resultNU = 0;
    int32_t resultLO = 0;
    int32_t resultHI = 0;
    int32_t resultKP = 0;
};

// The device's figures in one phase of one stock (DetailsBy*), as stored.
struct UnitDetailRow : DeviceNamesRow
{
    QString stock;
    QString phase;
    QString gsm;
    double powerDiff = 0;
    QString sats;
    QString received;
    QString numbered;
    double validPercent = 0;
    QString testTime;
};

// An event the device flooded with in one phase of one stock (EventsBy*).
struct UnitEventRow : DeviceNamesRow
{
    int32_t stock = 0;
    QString test;
    int32_t event = 0;
    int32_t count = 0;
};

// Positions tested per model and their verdicts (GetTestsByModel summed).
struct ModelStatRow
{
    QString model;
    int32_t all = 0;
    int32_t good = 0;
    int32_t bad = 0;
};
