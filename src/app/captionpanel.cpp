/*
 * A framed label that paints its own caption, centred in the widest horizontal stretch its visible
 * child widgets leave uncovered. When a layout is installed, size hints come from that layout, so
 * the children and not the caption decide the band's size. The background and caption colours are
 * the palette's Window and WindowText roles, so any code that changes the palette changes them
 * too.
 */
#include "app/captionpanel.h"

#include <QLayout>
#include <QPainter>
#include <algorithm>
#include <vector>

CaptionPanel::CaptionPanel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent)
{
    setTextFormat(Qt::PlainText);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    // Without auto-fill, the Window colour set by setColor would not paint the background.
    setAutoFillBackground(true);
}

QSize CaptionPanel::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QLabel::sizeHint();
}

QSize CaptionPanel::minimumSizeHint() const
{
    // The caption gives way to the controls; it never widens the band.
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

QColor CaptionPanel::color() const
{
    return palette().color(QPalette::Window);
}

void CaptionPanel::setColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

QColor CaptionPanel::captionColor() const
{
    return palette().color(QPalette::WindowText);
}

void CaptionPanel::setCaptionColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

// The widest horizontal stretch of the band that no visible child covers, so
// that the caption never hides behind a button.
QRect CaptionPanel::freeArea() const
{
    // Each visible child becomes a half-open span [left, right+1) of x positions.
    const QRect inner = contentsRect();
    std::vector<std::pair<int, int>> taken;
    for (const QObject* object : children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child && !child->isHidden() && !child->isWindow())
            taken.emplace_back(child->geometry().left(), child->geometry().right() + 1);
    }
    // Sorted by left edge. Example: inner 0..99, children [10,20) and [50,60) give gaps 0–10,
    // 20–50 and 60–100, and 60–100 (width 40) wins.
    std::sort(taken.begin(), taken.end());
    int bestLeft = inner.left();
    int bestRight = inner.left();
    int cursor = inner.left();
    auto consider = [&](int right) {
        if (right - cursor > bestRight - bestLeft) {
            bestLeft = cursor;
            bestRight = right;
        }
    };
    for (const auto& [left, right] : taken) {
        consider(std::min(left, inner.right() + 1));
        // Taking the maximum keeps overlapping children from moving the cursor back; a child left
        // of the cursor gives a negative width that is never chosen.
        cursor = std::max(cursor, right);
    }
    consider(inner.right() + 1);
    return QRect(bestLeft, inner.top(), bestRight - bestLeft, inner.height());
}

void CaptionPanel::paintEvent(QPaintEvent* event)
{
    // QFrame's paint draws only the frame, so QLabel never draws the text over the children.
    QFrame::paintEvent(event);
    if (text().isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(captionColor());
    painter.drawText(freeArea(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
