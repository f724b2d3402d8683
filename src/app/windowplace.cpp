#include "app/windowplace.h"

#include "base/programfolder.h"

#include <QSettings>
#include <QWidget>

namespace {

const char* const FileName = "orvekm-window.ini";
const char* const GeometryKey = "Window/Geometry";

QString placeFile()
{
    return ProgramFolder::filePath(QString::fromLatin1(FileName));
}

} // namespace

namespace WindowPlace {

void restore(QWidget* window)
{
    const QSettings file(placeFile(), QSettings::IniFormat);
    const QByteArray geometry = file.value(QLatin1String(GeometryKey)).toByteArray();
    // Qt moves a window whose screen is gone back onto one that is there.
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
}

void save(const QWidget* window)
{
    QSettings file(placeFile(), QSettings::IniFormat);
    file.setValue(QLatin1String(GeometryKey), window->saveGeometry());
    file.sync();
}

} // namespace WindowPlace
