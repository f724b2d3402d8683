/*
 * Routes OperatorMessage texts and questions to Qt message boxes. Each box is parented to the
 * active modal dialog if there is one, otherwise to the active window, and takes that widget's
 * title. When no window is active it uses the product name instead.
 */
#include "app/messagebox.h"

#include "base/operatormessage.h"
#include "base/version.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace {

QWidget* messageOwner()
{
    // The modal widget comes first, so a box raised while a dialog is open stacks above that
    // dialog.
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

QString messageTitle(QWidget* owner)
{
    return owner ? owner->windowTitle() : QString::fromUtf8(ORVEK_PRODUCT_NAME);
}

} // namespace

void installMessageBoxChannel()
{
    OperatorMessage::setChannel([](const QString& text, OperatorMessage::Kind kind) {
        QWidget* owner = messageOwner();
        const QString title = messageTitle(owner);
        // Error and Information have their own boxes; any other kind shows as a warning.
        if (kind == OperatorMessage::Kind::Error)
            QMessageBox::critical(owner, title, text);
        else if (kind == OperatorMessage::Kind::Information)
            QMessageBox::information(owner, title, text);
        else
            QMessageBox::warning(owner, title, text);
    });

    OperatorMessage::setQuestion([](const QString& text, bool offerCancel) {
        QWidget* owner = messageOwner();
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
        if (offerCancel)
            buttons |= QMessageBox::Cancel;
        // The default button is Cancel when offered, otherwise No, so the default never answers
        // Yes.
        const auto answer = QMessageBox::question(owner, messageTitle(owner), text, buttons,
                                                  offerCancel ? QMessageBox::Cancel : QMessageBox::No);
        if (answer == QMessageBox::Yes)
            return OperatorMessage::Answer::Yes;
        return answer == QMessageBox::No ? OperatorMessage::Answer::No : OperatorMessage::Answer::Cancel;
    });
}
