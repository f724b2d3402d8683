/*
 * Builds device records with fixed field values, the identifier encoded through CodePage,
 * serialized as the relay sends them.
 */
#pragma once

#include "base/codepage.h"
#include "device/mobile.h"

#include <QByteArray>
#include <QString>

namespace benchsupport {

// A device record as the relay server sends it.
inline QByteArray makeRecord(const QString& id, int counter, bool valid = true, bool old = false)
{
    TMobile m;
    m.RecTime = 46000.5;
    m.ID.assign(CodePage().encode(id));
    m.SignType.assign("57");
    m.MessageCounter = counter;
    m.Valid = valid;
    m.NavigationOld = old;
    m.SatCount = 9;
    m.GSMLevel = 21;
    m.Power = 12.5f;
    m.ExtPower = 24.0f;
    m.Lat = 55.75;
    m.Lon = 37.62;
    return m.MobileRec().toBytes();
}

inline TMobile makeMobile(const QString& id, int counter, bool valid = true, bool old = false)
{
    TMobile m;
    // Passing the bytes back through fromBytes and Init gives the same object a reader builds;
    // value() expects the parse to succeed.
    m.Init(TMobileRecord::fromBytes(makeRecord(id, counter, valid, old)).value());
    return m;
}

} // namespace benchsupport
