// The program's own PNG images, read by Qt's built-in PNG reader alone.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include <initializer_list>

namespace pipirun {

// Qt asks every image format plugin whether it reads a file before its
// built-in readers, loading them all with their libraries (JPEG, TIFF, WebP,
// ...), unless it is told the format and to look no further.
QPixmap pngPixmap(const QString &path);
// An icon of the same picture in several sizes, one file each.
QIcon pngIcon(std::initializer_list<QString> paths);

} // namespace pipirun
