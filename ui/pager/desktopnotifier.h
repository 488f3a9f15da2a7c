// Desktop notifications (org.freedesktop.Notifications), posted without
// waiting: a desktop with no session bus or no notification server shows
// nothing and holds nothing up. The session bus is joined at the first
// notification, so a pager that shows none never starts Qt's D-Bus thread.
#pragma once

#include <QString>

namespace pipirun {

class DesktopNotifier
{
public:
    void notify(const QString &summary, const QString &body);
};

} // namespace pipirun
