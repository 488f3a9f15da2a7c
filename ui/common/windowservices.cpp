#include "windowservices.h"

#include <canberra.h>

#include <QApplication>
#include <QMessageBox>

#include <memory>

namespace pipirun {

namespace {

struct CanberraContextDeleter
{
    void operator()(ca_context *context) const { ca_context_destroy(context); }
};

ca_context *eventSoundContext()
{
    static const std::unique_ptr<ca_context, CanberraContextDeleter> context = [] {
        ca_context *created = nullptr;
        if (ca_context_create(&created) != CA_SUCCESS) {
            return std::unique_ptr<ca_context, CanberraContextDeleter>();
        }
        ca_context_change_props(created, CA_PROP_APPLICATION_NAME, "Pipirun",
                                CA_PROP_APPLICATION_ID, "pipirun", nullptr);
        return std::unique_ptr<ca_context, CanberraContextDeleter>(created);
    }();
    return context.get();
}

bool isWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

} // namespace

void beep()
{
    if (!isWayland()) {
        QApplication::beep();
        return;
    }
    // Played in the background; a desktop without a sound theme stays silent.
    if (ca_context *context = eventSoundContext()) {
        ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                        "Refused key", nullptr);
    }
}

bool canPlaceWindows()
{
    return !isWayland();
}

void showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent, kDialogWindowFlags);
    box.exec();
}

} // namespace pipirun
