#include "pngimages.h"

#include <QImageReader>

namespace pipirun {

QPixmap pngPixmap(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImageReader(&reader);
}

QIcon pngIcon(std::initializer_list<QString> paths)
{
    QIcon icon;
    for (const QString &path : paths) {
        icon.addPixmap(pngPixmap(path));
    }
    return icon;
}

} // namespace pipirun
