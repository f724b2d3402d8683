#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;
class QWebEngineView;

// A pane that shows a written report. The browser engine is created when the
// pane is first shown with a file to show, so a start-up or a test that never
// shows a report never loads the engine; a file navigated to before the pane
// is shown is loaded then.
class TReportPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TReportPane)

public:
    explicit TReportPane(QWidget* parent = nullptr);
    ~TReportPane() override;

    // Shows the file (again, when it is the one shown: it may have been rewritten).
    void navigate(const QString& filePath);
    QString currentFile() const { return m_file; }
    // nullptr until the pane was first shown.
    QWebEngineView* view() const { return m_view; }

    // Call before the application object is created: the engine shares GL
    // contexts with the widgets, and runs without its sandbox under root.
    static void prepareEngine();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createView();

    QVBoxLayout* m_layout;
    QWebEngineView* m_view = nullptr;
    QString m_file;
};
