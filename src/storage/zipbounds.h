#pragma once

#include <QByteArray>
#include <QString>

// An .xlsx file is a ZIP archive, and its reader takes the sizes the archive
// states for its members as they are: a few kilobytes that claim gigabytes
// would take that much memory. These are the checks made before it reads one.
namespace ZipBounds {

// Most a workbook's members may unpack to, in all.
inline constexpr qint64 MaxUnpackedBytes = 256 * 1024 * 1024;

// True when every member of the archive states sizes that fit: packed within
// the archive, unpacked within MaxUnpackedBytes in all. Otherwise false with
// the reason.
bool sizesFit(const QByteArray& archive, QString* reason);

} // namespace ZipBounds
