#include "captions.h"

#include "appversion.h"

namespace pipirun {

QString versionCaption()
{
    return QStringLiteral("Ver %1.%2.%3")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionRevision);
}

QString idleCaption()
{
    return QLatin1String(kApplicationTitle) + QString(22, u' ') + versionCaption();
}

QString dialingCaption()
{
    return QStringLiteral("ダイヤル中・・・") + QString(13, u' ') + versionCaption();
}

} // namespace pipirun
