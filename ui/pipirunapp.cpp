#include "pipirunapp.h"

#include "form1.h"
#include "japanesefonts.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

namespace pipirun {

int runPipirun(QApplication &app)
{
    // Wayland's app id, which finds the desktop entry and so the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("pipirun"));
    installJapaneseFonts();

    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/pipirun-16.png"));
    icon.addFile(QStringLiteral(":/icons/pipirun-32.png"));
    QApplication::setWindowIcon(icon);

    Form1 window;
    // At once: every event loop ends, an open about box's included.
    QObject::connect(&window, &Form1::endRequested, &app, [] { QCoreApplication::exit(0); });
    window.show();
    const int status = app.exec();
    // The tone library cannot be interrupted: a string still playing ends
    // with the process, which closes the sound stream.
    if (window.isDialing())
        std::_Exit(status);
    return status;
}

} // namespace pipirun
