#include "app/messagebox.h"

#include "base/operatormessage.h"
#include "base/version.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

void installMessageBoxChannel()
{
    OperatorMessage::setChannel([](const QString& text, OperatorMessage::Kind kind) {
        QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                           : QApplication::activeWindow();
        const QString title = owner ? owner->windowTitle() : QString::fromUtf8(ORVEK_PRODUCT_NAME);
        if (kind == OperatorMessage::Kind::Error)
            QMessageBox::critical(owner, title, text);
        else if (kind == OperatorMessage::Kind::Information)
            QMessageBox::information(owner, title, text);
        else
            QMessageBox::warning(owner, title, text);
    });
}
