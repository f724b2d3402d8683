// The floor of the start-up: a Qt Widgets program that only shows an empty
// main window of the workstation's size. Prints "orvek-bench: shown" on stderr
// once the window has been exposed and painted, then ends, as orvek-psi does
// with ORVEK_BENCH_TRACE=startup.

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

class ExposeWatch final : public QObject
{
public:
    explicit ExposeWatch(QMainWindow& window) : m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !m_shown && watched == m_window.windowHandle()
            && m_window.windowHandle()->isExposed()) {
            m_shown = true;
            QTimer::singleShot(0, &m_window, [this] {
                std::fprintf(stderr, "orvek-bench: shown\n");
                std::fflush(stderr);
                m_window.close();
            });
        }
        return false;
    }

private:
    QMainWindow& m_window;
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1048, 554);
    window.winId();   // the native window, so that its exposure can be watched
    ExposeWatch watch(window);
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    return app.exec();
}
