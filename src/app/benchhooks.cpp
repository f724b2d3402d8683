#include "app/benchhooks.h"

#include "app/importaction.h"
#include "app/mainwindow.h"
#include "app/stockactions.h"
#include "base/operatormessage.h"
#include "bench/rackgridmodel.h"
#include "bench/ui/rackgridview.h"
#include "bench/workstationengine.h"
#include "link/pipeclient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

void loadStock(TfMain& window, int stock)
{
    StockActions* actions = window.stockActions();
    if (!actions)
        return;
    actions->setChooser([stock] { return std::optional<int>(stock); });
    // Nobody is at the window: messages go to stderr and questions take their
    // default answer (an open run of the stock stays open).
    OperatorMessage::Channel shown = OperatorMessage::setChannel(
        [](const QString& text, OperatorMessage::Kind) { std::fprintf(stderr, "orvek-bench: %s\n", qPrintable(text)); });
    OperatorMessage::Question asked = OperatorMessage::setQuestion({});
    window.btLoadTestClick();
    actions->setChooser({});
    OperatorMessage::setQuestion(std::move(asked));
    OperatorMessage::setChannel(std::move(shown));
    window.PageControl1->setCurrentWidget(window.TabSheet2);
}

// Watches the window: its first exposure, the repaints of the rack and the
// journal, and every count in the rack; and on the intake thread, when the
// first and the last record were handled (connected after the intake, so
// called once the intake is done with each message).
class BenchTrace final : public QObject
{
public:
    BenchTrace(TfMain& window, bool endWhenShown) : QObject(&window), m_window(window), m_endWhenShown(endWhenShown)
    {
        window.installEventFilter(this);
        window.Log->viewport()->installEventFilter(this);
        window.sG->viewport()->installEventFilter(this);
        connect(window.grid(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    if (!roles.contains(RackGridModel::CountRole))
                        return;
                    m_lastCount = QDateTime::currentMSecsSinceEpoch();
                    if (m_firstCount == 0)
                        m_firstCount = m_lastCount;
                });
        if (const TPipeClient* client = window.engine()->relayClient()) {
            // The times outlive the trace: the intake may still be at work while the window goes.
            connect(client, &TPipeClient::pipeMessage, client, [handled = m_handled] {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                qint64 none = 0;
                handled->first.compare_exchange_strong(none, now, std::memory_order_relaxed);
                handled->last.store(now, std::memory_order_relaxed);
            }, Qt::DirectConnection);
        }
        connect(qApp, &QCoreApplication::aboutToQuit, this, &BenchTrace::report);
        // A tick every 20 ms shows how long the event loop, and with it any
        // repaint, ever had to wait.
        connect(&m_probe, &QTimer::timeout, this, [this] { m_ticks.push_back(QDateTime::currentMSecsSinceEpoch()); });
        m_probe.start(20);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window) {
            if (event->type() == QEvent::Show && !m_watchingWindow && m_window.windowHandle()) {
                m_window.windowHandle()->installEventFilter(this);
                m_watchingWindow = true;
            }
        } else if (event->type() == QEvent::Expose) {
            if (!m_shown && watched == m_window.windowHandle() && m_window.windowHandle()->isExposed()) {
                m_shown = true;
                // The exposure paints the window before the next event is handled.
                QTimer::singleShot(0, this, &BenchTrace::shown);
            }
        } else if (event->type() == QEvent::Paint) {
            m_paints.push_back(QDateTime::currentMSecsSinceEpoch());
        }
        return false;
    }

private:
    void shown()
    {
        std::fprintf(stderr, "orvek-bench: shown\n");
        std::fflush(stderr);
        if (m_endWhenShown)
            m_window.close();
    }

    void report()
    {
        const RackGridModel* grid = m_window.grid();
        long long counted = 0;
        for (int r = 0; r < grid->rowCount(); ++r) {
            for (int c = 0; c < grid->columnCount(); ++c)
                counted += grid->cellCount(r, c);
        }
        long long paints = 0;
        const qint64 paintGap = longestGap(m_paints, &paints);
        const qint64 stall = longestGap(m_ticks, nullptr);
        std::fprintf(stderr,
                     "orvek-bench: counted %lld first %lld last %lld paints %lld maxgap %lld stall %lld "
                     "handled %lld %lld\n",
                     counted, static_cast<long long>(m_firstCount), static_cast<long long>(m_lastCount), paints,
                     static_cast<long long>(paintGap), static_cast<long long>(stall),
                     static_cast<long long>(m_handled->first.load()), static_cast<long long>(m_handled->last.load()));
        std::fflush(stderr);
    }

    // The longest time between the first and the last count without one of the
    // moments; *inside: how many moments fell between them.
    qint64 longestGap(const std::vector<qint64>& moments, long long* inside) const
    {
        long long n = 0;
        qint64 gap = 0;
        qint64 previous = m_firstCount;
        for (qint64 at : moments) {
            if (at < m_firstCount || at > m_lastCount)
                continue;
            ++n;
            gap = std::max(gap, at - previous);
            previous = at;
        }
        if (inside)
            *inside = n;
        return std::max(gap, m_lastCount - previous);
    }

    TfMain& m_window;
    bool m_endWhenShown;
    bool m_watchingWindow = false;
    bool m_shown = false;
    qint64 m_firstCount = 0;
    qint64 m_lastCount = 0;
    struct Handled
    {
        std::atomic<qint64> first{0};
        std::atomic<qint64> last{0};
    };
    std::shared_ptr<Handled> m_handled = std::make_shared<Handled>();
    std::vector<qint64> m_paints;
    QTimer m_probe;
    std::vector<qint64> m_ticks;
};

// Starts an import once the rack counts and measures the longest time the rack
// went without a count while it ran.
class ImportTrace final : public QObject
{
public:
    ImportTrace(TfMain& window, const QString& file) : QObject(&window), m_window(window), m_file(file)
    {
        connect(window.grid(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                    if (roles.contains(RackGridModel::CountRole))
                        counted();
                });
    }

private:
    void counted()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastCount == 0)
            QTimer::singleShot(2000, this, &ImportTrace::start);
        if (m_startedMs > 0 && m_endedMs == 0)
            m_longestGap = std::max(m_longestGap, now - m_lastCount);
        m_lastCount = now;
    }

    void start()
    {
        ImportAction* action = m_window.importAction();
        if (!action)
            return;
        connect(action, &ImportAction::imported, this, [this](const SerialImport::Result& result) {
            m_endedMs = QDateTime::currentMSecsSinceEpoch();
            m_longestGap = std::max(m_longestGap, m_endedMs - m_lastCount);
            long long pairs = 0;
            for (const QList<SerialImport::Pair>& sheet : result.stored)
                pairs += sheet.size();
            std::fprintf(stderr, "orvek-bench: import %lld pairs %lld ms countgap %lld%s%s\n", pairs,
                         static_cast<long long>(m_endedMs - m_startedMs), static_cast<long long>(m_longestGap),
                         result.ok() ? "" : " error ", qPrintable(result.error));
            std::fflush(stderr);
        });
        m_startedMs = QDateTime::currentMSecsSinceEpoch();
        m_lastCount = m_startedMs;
        action->ImportWorkbook(m_file);
    }

    TfMain& m_window;
    QString m_file;
    qint64 m_lastCount = 0;
    qint64 m_startedMs = 0;
    qint64 m_endedMs = 0;
    qint64 m_longestGap = 0;
};

} // namespace

void installBenchHooks(TfMain& window)
{
    bool isNumber = false;
    const int stock = qEnvironmentVariableIntValue("ORVEK_BENCH_STOCK", &isNumber);
    if (isNumber && stock > 0)
        loadStock(window, stock);
    const QByteArray trace = qgetenv("ORVEK_BENCH_TRACE");
    if (!trace.isEmpty())
        new BenchTrace(window, trace == "startup");
    const QString importFile = qEnvironmentVariable("ORVEK_BENCH_IMPORT");
    if (!importFile.isEmpty())
        new ImportTrace(window, importFile);
}
