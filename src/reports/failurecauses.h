#pragma once

#include <QString>
#include <array>

class QSqlDatabase;

// The one list of what a phase result says about a device, shared by the
// reports (the status words of the rack-grid report) and every count of
// failures (the statistics by model, the failure causes of the overview).
// The database decides the result code of a device in a phase run; a failed
// result (0 or 2) gets one cause: flooding is code 2, and a code 0 is put down
// to the first threshold of PSI_Criteria that its figures miss, in the order
// of the list. A 0 whose figures miss none (criteria changed since) keeps the
// plain cause "Не прошел по критериям".
namespace FailureCauses {

enum class Cause { Flood, NoMessages, LowDelivery, LowValid, OtherFailure, Count };

struct CauseRow
{
    Cause cause;
    const char* key;       // stable name for programs
    const char* caption;   // UTF-8, shown to people
};

inline constexpr std::array<CauseRow, int(Cause::Count)> Causes = {{
    {Cause::Flood, "flood", "Поток событий (флуд)"},
    {Cause::NoMessages, "silent", "Нет сообщений"},
    {Cause::LowDelivery, "delivery", "Доставлено меньше порога"},
    {Cause::LowValid, "valid", "Мало достоверных координат"},
    {Cause::OtherFailure, "other", "Не прошел по критериям"},
}};

// Result codes of a device in a phase run and the report's word for each.
struct ResultRow
{
    int code;
    const char* status;   // the rack-grid report's status word
    bool failed;
};

inline constexpr std::array<ResultRow, 4> Results = {{
    {1, "OK", false},
    {0, "No", true},
    {2, "Tr", true},
    {-1, "Empty", false},
}};

// The report's status word of a code; another code gives its decimal text.
QString statusWord(int code);
bool failed(int code);

// The thresholds of PSI_Criteria, defaults where a row is missing.
struct Criteria
{
    double minMessages = 1;
    double minDeliveryPercent = 90;
    double minValidPercent = 80;
};
// Reads them; the defaults when the table cannot be read.
Criteria readCriteria(const QSqlDatabase& db);

// The figures of a device in a phase run, as the detail report shows them.
struct Figures
{
    int result = -1;
    qint64 received = 0;     // missages_count
    qint64 numbered = 0;     // all_mess
    double validPercent = 0; // valid_percent
};

// The cause of a failed result; Cause::Count when the result did not fail.
Cause causeOf(const Figures& figures, const Criteria& criteria);
QString caption(Cause cause);

// The verdict on a device over its phases, as the statistics by model count
// it: bad when any result failed, good when none did and at least one is 1,
// untested otherwise.
enum class Verdict { Good, Bad, Untested };
Verdict verdictOf(const std::array<int, 4>& results);

} // namespace FailureCauses
