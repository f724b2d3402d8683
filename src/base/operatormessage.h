#pragma once

#include <QString>
#include <functional>

// The one channel through which any part of the program tells the operator
// something: a message box in the workstation, stderr in the tools. The
// program sets it once at start; until then, and in the tools, it is stderr.
namespace OperatorMessage {

enum class Kind { Warning, Error, Information };
using Channel = std::function<void(const QString& text, Kind kind)>;

// An empty channel restores stderr. Answers the channel it replaces.
Channel setChannel(Channel channel);
void tell(const QString& text, Kind kind = Kind::Warning);

} // namespace OperatorMessage
