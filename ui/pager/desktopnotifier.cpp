#include "desktopnotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

// org.freedesktop.Notifications.Notify's "expire_timeout": -1 leaves it to the notification server.
constexpr int kServerDefaultTimeout = -1;

} // namespace

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    const QVariantMap hints {
        { u"desktop-entry"_s, QGuiApplication::desktopFileName() },
        { u"category"_s, u"im.received"_s },
    };
    // Each page a notification of its own (replaces_id 0), so that none hides another.
    call << QGuiApplication::applicationDisplayName() << 0u << QGuiApplication::desktopFileName()
         << summary << body << QStringList() << hints << kServerDefaultTimeout;
    call.setAutoStartService(true);
    bus.send(call);
}

} // namespace pipirun
