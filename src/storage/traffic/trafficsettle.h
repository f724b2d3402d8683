#pragma once

#include "storage/sql/trafficsink.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class TrafficStore;

// One batch of rows to a traffic store, as the recorder and the forwarder
// write it: a batch refused for the content of some rows is split until those
// rows are found; the others are stored.
namespace TrafficSettle {

// A row the database refused, with its reason.
struct Refusal
{
    const TrafficRow* row;
    QString reason;
};

struct Outcome
{
    size_t settled = 0;             // rows from the front stored or refused
    qint64 stored = 0;
    std::vector<Refusal> refusals;
    std::optional<QString> trouble; // why the rows after the settled ones are not stored now
};

Outcome write(TrafficStore& store, std::span<const TrafficRow* const> batch);

// Appends the refused rows to the refused file (one line each, 8-bit text in
// codePage); false when it cannot be written.
bool keepRefused(const QString& file, const QByteArray& codePage, const std::vector<Refusal>& refusals);

// What the operator is told: a trouble of writing (a batch the database
// cannot take now, rows lost), and the rows the database refused so far (with
// the last reason; fileOk false when they could not be written to the refused
// file).
QString troubleText(const QString& what);
QString refusedText(qint64 refused, const QString& reason, const QString& file, bool fileOk);

// Lowers the calling thread's priority: the intake and the relay server come
// first, and the rows wait in their queue meanwhile. Not to the lowest,
// though: starved on a busy machine, the writer would let more than a second
// of rows wait.
void yieldToIntake();

} // namespace TrafficSettle
