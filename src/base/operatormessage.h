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

// A question to the operator: Да / Нет, and Отмена when offered.
enum class Answer { Yes, No, Cancel };
using Question = std::function<Answer(const QString& text, bool offerCancel)>;

// An empty question restores the default. Answers the question it replaces.
Question setQuestion(Question question);
// Without a question set (the tools, a test that sets none) the answer is
// `unasked`, and the text goes to stderr.
Answer ask(const QString& text, bool offerCancel, Answer unasked);

} // namespace OperatorMessage
