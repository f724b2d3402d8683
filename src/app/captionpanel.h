#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A bordered band whose caption (the label text) is drawn in the middle of the
// space its child controls leave free; the header band, the phase indicator
// band and the reports tool bar are made of it. Being a label, any code that
// sets a label's text or palette can drive it.
class CaptionPanel final : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)

public:
    explicit CaptionPanel(const QString& caption, QWidget* parent = nullptr);

    // Background colour.
    QColor color() const;
    void setColor(const QColor& color);

    QColor captionColor() const;
    void setCaptionColor(const QColor& color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect freeArea() const;
};
