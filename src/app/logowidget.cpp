/*
 * Paints the company mark entirely with QPainter. It draws a navy disc with a meridian ellipse and
 * an equator line, a tilted red orbit with a small red dot on it, and two lines of text to the
 * right. The widget is fixed at its 152 by 51 size hint, so the fixed coordinates always fit
 * inside it.
 */
#include "app/logowidget.h"

#include <QPainter>
#include <QPainterPath>

LogoWidget::LogoWidget(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void LogoWidget::paintEvent(QPaintEvent*)
{
    const QColor navy(0, 0, 128);
    const QColor cream(255, 251, 240);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // A globe with a satellite's orbit around it.
    const QRectF globe(8, 6, 39, 39);
    p.setPen(Qt::NoPen);
    p.setBrush(navy);
    p.drawEllipse(globe);
    p.setPen(QPen(cream, 1.4));
    p.setBrush(Qt::NoBrush);
    // Insetting the 39 px globe by 11 px on each side leaves a 17 by 39 ellipse, which reads as a
    // meridian through the centre.
    p.drawEllipse(globe.adjusted(11, 0, -11, 0));
    p.drawLine(QPointF(globe.left() + 2, globe.center().y()), QPointF(globe.right() - 2, globe.center().y()));
    p.save();
    // The orbit is drawn about the globe's centre (27.5, 25.5) and turned 25 degrees anticlockwise
    // on screen. The dot at x 21 to 28 sits on the orbit's right end, and save/restore keeps the
    // transform off the text.
    p.translate(globe.center());
    p.rotate(-25);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawEllipse(QRectF(-25, -9, 50, 18));
    p.setBrush(QColor(200, 0, 0));
    p.drawEllipse(QRectF(21, -4, 7, 7));
    p.restore();

    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setBold(true);
    font.setPixelSize(17);
    p.setFont(font);
    p.setPen(navy);
    // Both text boxes start right of the globe's edge at x 47 and take the remaining width. The
    // family list falls back to DejaVu Sans where Tahoma is absent.
    p.drawText(QRectF(62, 6, width() - 62, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVEK"));
    font.setBold(false);
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(QRectF(63, 28, width() - 63, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("GPS / ГЛОНАСС"));
}
