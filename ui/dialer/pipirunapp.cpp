#include "pipirunapp.h"

#include "appversion.h"
#include "form1.h"
#include "japanesefonts.h"
#include "pngimages.h"
#include "qttranslation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdlib>

namespace pipirun {

int runPipirun(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("pipirun"));
    QApplication::setApplicationVersion(QLatin1String(kVersion));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("電話番号とメッセージをプッシュ音（DTMF）で鳴らすオートダイヤラーです。\n"
                       "An auto-dialer: plays a telephone number and a pager message as touch "
                       "tones."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app); // --help and --version end here, as an unknown option does

    // Wayland's app id, which finds the desktop entry and so the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("pipirun"));
    installJapaneseFonts();
    installQtTranslation(app);

    QApplication::setWindowIcon(pngIcon(
        { QStringLiteral(":/icons/pipirun-16.png"), QStringLiteral(":/icons/pipirun-32.png") }));

    Form1 window;
    // At once: every event loop ends, an open about box's included.
    QObject::connect(&window, &Form1::endRequested, &app, [] { QCoreApplication::exit(0); });
    window.show();
    const int status = app.exec();
    // The other phone stops ringing or hears the BYE, and the registration is withdrawn.
    window.hangUp();
    // The tone library cannot be interrupted: a string still playing ends with the process,
    // which closes the sound stream; so does a password lookup blocked in the Secret Service,
    // and a call that would not end.
    if (window.isDialing()) {
        std::_Exit(status);
    }
    return status;
}

} // namespace pipirun
