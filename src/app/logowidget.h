#pragma once

#include <QWidget>

// The company mark at the right of the header band, drawn rather than loaded
// so the program needs no image files.
class LogoWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit LogoWidget(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(152, 51); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
