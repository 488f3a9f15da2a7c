#include "pagerwindow.h"

#include <japanesefonts.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pipirun-pager"));
    QApplication::setOrganizationName(QStringLiteral("Pipirun"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pipirun-pager"));
    pipirun::installJapaneseFonts();
    QIcon icon;
    for (const int size : { 16, 32, 48 })
        icon.addFile(QStringLiteral(":/icons/pipirun-pager-%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    PagerWindow window;
    QObject::connect(&window, &PagerWindow::endRequested, &app, &QApplication::quit);
    window.show();
    // Recordings named on the command line, as a file manager's "open with" passes them.
    for (const QString &path : QApplication::arguments().mid(1))
        window.openRecording(path);
    // Once the window is up, so that a failure to open the device shows in it.
    QTimer::singleShot(0, &window, &PagerWindow::startListening);
    return app.exec();
}
