// Desktop notifications (org.freedesktop.Notifications), posted without
// waiting: a desktop with no session bus or no notification server shows
// nothing and holds nothing up.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace pipirun {

class DesktopNotifier
{
public:
    explicit DesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus());

    void notify(const QString &summary, const QString &body);

private:
    QDBusConnection bus_;
};

} // namespace pipirun
