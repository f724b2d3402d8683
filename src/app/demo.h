#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TDM;

// The demonstration (`orvek-psi --demo`): a demo model and a saved stock in
// the embedded database of the program folder, and relay-sim sending for the
// stock's devices on a pipe of its own, so that a newcomer loads the stock,
// starts a phase and watches the rack being counted.
namespace Demo {

inline const QString ModelName = QStringLiteral("Демо-трекер");
inline const QString PipeName = QStringLiteral("orvek-demo");
inline const QString Seed = QStringLiteral("35276005000");
constexpr int Rows = 4;
constexpr int Cols = 5;

// Identifiers of the demo rack, row by row: the seed and a running number.
QStringList deviceIds();

// Makes sure the embedded database of the program folder holds the demo model
// and one demo stock with its devices, creating only what is missing. Leaves
// the connection closed. Returns the stock number and its identifiers as
// stored (row by row), or 0 with *error.
int prepareDatabase(TDM& dm, QStringList* ids, QString* error);

} // namespace Demo

// relay-sim as a child process, sending for the demo rack until it is stopped.
class DemoRelay final
{
public:
    DemoRelay() = default;
    ~DemoRelay();
    Q_DISABLE_COPY_MOVE(DemoRelay)

    // relaySim: the executable; ids: the devices it sends for, written to
    // idsFile, one per line; pipeDir empty for the default folder. False with
    // *error when it does not start.
    bool start(const QString& relaySim, const QStringList& ids, const QString& idsFile, const QString& pipeDir,
               QString* error);
    void stop();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};
