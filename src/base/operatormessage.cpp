/*
 * Holds the process-wide message channel and question handler in function-local statics, built on
 * first use. tell and ask fall back to stderr while neither is set.
 */
#include "base/operatormessage.h"

#include <QTextStream>

namespace OperatorMessage {
namespace {

Channel& channel()
{
    static Channel current;
    return current;
}

Question& question()
{
    static Question current;
    return current;
}

} // namespace

Channel setChannel(Channel show)
{
    // std::exchange hands back the handler it replaces, so a caller can put it back later.
    return std::exchange(channel(), std::move(show));
}

void tell(const QString& text, Kind kind)
{
    if (channel())
        channel()(text, kind);
    else
        QTextStream(stderr) << text << '\n';
}

Question setQuestion(Question ask)
{
    return std::exchange(question(), std::move(ask));
}

Answer ask(const QString& text, bool offerCancel, Answer unasked)
{
    if (question())
        return question()(text, offerCancel);
    QTextStream(stderr) << text << '\n';
    return unasked;
}

} // namespace OperatorMessage
