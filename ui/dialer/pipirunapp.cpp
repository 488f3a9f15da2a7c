#include "pipirunapp.h"

#include "appversion.h"
#include "commandline.h"
#include "form1.h"
#include "japanesefonts.h"
#include "pngimages.h"
#include "qttranslation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdlib>

namespace pipirun {

namespace {

// Its name and version, which the usage and --version give, and its options.
void describeProgram(QCommandLineParser &parser)
{
    QApplication::setApplicationName(QStringLiteral("pipirun"));
    QApplication::setApplicationVersion(QLatin1String(kVersion));
    parser.setApplicationDescription(
        QStringLiteral("電話番号とメッセージをプッシュ音（DTMF）で鳴らすオートダイヤラーです。\n"
                       "An auto-dialer: plays a telephone number and a pager message as touch "
                       "tones."));
    parser.addHelpOption();
    parser.addVersionOption();
}

} // namespace

void answerPipirunCommandLine(int argc, char **argv)
{
    QCommandLineParser parser;
    describeProgram(parser);
    answerCommandLineWithoutWindows(parser, argc, argv);
}

int runPipirun(QApplication &app)
{
    QCommandLineParser parser;
    describeProgram(parser);
    parser.process(app); // --help-all ends here: only a window application lists Qt's options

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
