// The services the windows take from the desktop, where desktops differ.
#pragma once

#include <QtCore/qnamespace.h>

class QString;
class QWidget;

namespace pipirun {

// The refused-key sound: Qt's beep on X11; elsewhere, where Qt's platform has
// no beep (Wayland), the desktop's "bell" event sound.
void beep();

// Whether a program may place its own windows; Wayland leaves that to the
// compositor.
bool canPlaceWindows();

// A modal box with `text`, `title`, one OK button and no icon.
void showMessage(QWidget *parent, const QString &title, const QString &text);

// Dialog frames with a title and a close box only.
inline constexpr auto kDialogWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint
    | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

} // namespace pipirun
