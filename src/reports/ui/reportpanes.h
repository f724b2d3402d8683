#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QPrinter;
class QPushButton;
class QVBoxLayout;
class QWebEngineView;

// A pane that shows a written report. The browser engine is created when the
// pane is first shown with a file to show, so a start-up or a test that never
// shows a report never loads the engine; a file navigated to before the pane
// is shown is loaded then. Above the page, "Сохранить PDF" writes the page
// beside the report file (same name, .pdf) and tells the operator where, and
// "Печать" prints the same pages through the platform's print dialog; both
// scale a page wider than the sheet down to its width (see PagePrint).
class ReportPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReportPane)

public:
    explicit ReportPane(QWidget* parent = nullptr);
    ~ReportPane() override;

    // Shows the file (again, when it is the one shown: it may have been rewritten).
    void navigate(const QString& filePath);
    QString currentFile() const { return m_file; }
    // nullptr until the pane was first shown.
    QWebEngineView* view() const { return m_view; }

    // Call before the application object is created: the engine shares GL
    // contexts with the widgets, and runs without its sandbox under root.
    static void prepareEngine();

    // The PDF of the file shown: its folder and name with ".pdf".
    QString pdfPath() const;
    // "Сохранить PDF": writes pdfPath(), says where; pdfSaved tells when it is done.
    void btSavePdfClick();
    // "Печать": the print dialog, then the page to the printer chosen.
    void btPrintClick();

    // Shown instead of the platform's print dialog (tests); true prints.
    void setPrintDialog(std::function<bool(QPrinter*)> dialog) { m_printDialog = std::move(dialog); }

    QPushButton* btSavePdf;
    QPushButton* btPrint;

signals:
    void pdfSaved(const QString& path, bool ok);
    void printed(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createView();
    void printDone(bool ok);
    void updateButtons();

    QVBoxLayout* m_layout;
    std::function<bool(QPrinter*)> m_printDialog;
    std::unique_ptr<QPrinter> m_printer;   // lives until the page is printed
    QWebEngineView* m_view = nullptr;
    QString m_file;
};
