#include "base/operatormessage.h"

#include <QTextStream>

namespace OperatorMessage {
namespace {

Channel& channel()
{
    static Channel current;
    return current;
}

} // namespace

Channel setChannel(Channel show)
{
    return std::exchange(channel(), std::move(show));
}

void tell(const QString& text, Kind kind)
{
    if (channel())
        channel()(text, kind);
    else
        QTextStream(stderr) << text << '\n';
}

} // namespace OperatorMessage
