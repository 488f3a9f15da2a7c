/*
 * Starts the application: the default font is set before Form1 is built, and the window's
 * endRequested signal ends the event loop.
 */
#include "form1.h"
#include "japanesefonts.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    pipirun::installJapaneseFonts();

    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/pipirun-16.png"));
    icon.addFile(QStringLiteral(":/icons/pipirun-32.png"));
    QApplication::setWindowIcon(icon);

    Form1 window;
    QObject::connect(&window, &Form1::endRequested, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
