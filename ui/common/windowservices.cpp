#include "windowservices.h"

#include <canberra.h>
#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <thread>

namespace pipirun {

namespace {

// libcanberra is bound at the first bell on Wayland: elsewhere Qt rings it, and a window
// that never rings never maps it nor the codecs it brings.
constexpr char kCanberraLibraryFile[] = "libcanberra.so.0";

struct Canberra
{
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;
};

struct EventSounds
{
    Canberra calls;
    ca_context *context = nullptr; // kept to the end: a sound may still be playing
};

// Nothing bound when the library or a call of it is missing: the bell stays silent.
const EventSounds &eventSounds()
{
    static const EventSounds sounds = [] {
        EventSounds loaded;
        void *library = dlopen(kCanberraLibraryFile, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            return loaded;
        }
        Canberra &calls = loaded.calls;
        calls.create
            = reinterpret_cast<decltype(calls.create)>(dlsym(library, "ca_context_create"));
        calls.changeProps = reinterpret_cast<decltype(calls.changeProps)>(
            dlsym(library, "ca_context_change_props"));
        calls.play = reinterpret_cast<decltype(calls.play)>(dlsym(library, "ca_context_play"));
        if (!calls.create || !calls.changeProps || !calls.play
            || calls.create(&loaded.context) != CA_SUCCESS) {
            loaded.context = nullptr;
            return loaded;
        }
        calls.changeProps(loaded.context, CA_PROP_APPLICATION_NAME, "Pipirun",
                          CA_PROP_APPLICATION_ID, "pipirun", nullptr);
        return loaded;
    }();
    return sounds;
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
    // libcanberra waits on the sound server, for a server that has stopped answering until its
    // client gives up (30 s): the bell rings on a thread of its own, and keys refused while it
    // rings ring none. A desktop without a sound theme stays silent.
    static std::atomic<bool> ringing = false;
    if (ringing.exchange(true)) {
        return;
    }
    std::thread([] {
        if (const EventSounds &sounds = eventSounds(); sounds.context) {
            sounds.calls.play(sounds.context, 0, CA_PROP_EVENT_ID, "bell",
                              CA_PROP_EVENT_DESCRIPTION, "Refused key", nullptr);
        }
        ringing = false;
    }).detach();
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
