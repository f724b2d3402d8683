/*
 * Builds a sans-serif font of the given size and weight, trying Tahoma first, then two fallbacks.
 */
#include "app/appfont.h"

#include <QStringList>

QFont tahomaFont(int pointSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}
