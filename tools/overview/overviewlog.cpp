/*
 * Writes each log line to standard error after the local time in ISO form with milliseconds; a
 * refusal also names the peer.
 */
#include "overviewlog.h"

#include <QDateTime>
#include <QTextStream>

namespace OverviewLog {

void info(const QString& text)
{
    QTextStream err(stderr);
    err << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ' << text << '\n';
}

void refused(const QString& peer, const QString& reason)
{
    info(QStringLiteral("отказ %1: %2").arg(peer, reason));
}

} // namespace OverviewLog
