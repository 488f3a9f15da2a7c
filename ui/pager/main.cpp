#include "pagerwindow.h"
#include "singleinstance.h"

#include <appversion.h>
#include <japanesefonts.h>
#include <qttranslation.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pipirun-pager"));
    QApplication::setApplicationVersion(QLatin1String(pipirun::kVersion));
    QApplication::setOrganizationName(QStringLiteral("Pipirun"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pipirun-pager"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("ポケベルのように、プッシュ音で届いたメッセージを受信して表示します。\n"
                       "Listens for touch tones like a pager and shows the messages they carry."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("ファイル"),
        QStringLiteral("読み取る録音（WAV・FLAC・Ogg） / recordings to read (WAV, FLAC, Ogg)"),
        QStringLiteral("[ファイル...]"));
    parser.process(app);

    // A second start brings the running pager to the front with its files.
    SingleInstance instance(SingleInstance::defaultSocketPath());
    if (!instance.claim(parser.positionalArguments()))
        return 0;

    pipirun::installJapaneseFonts();
    pipirun::installQtTranslation(app);
    QIcon icon;
    for (const int size : { 16, 32, 48 })
        icon.addFile(QStringLiteral(":/icons/pipirun-pager-%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    PagerWindow window;
    QObject::connect(&window, &PagerWindow::endRequested, &app, &QApplication::quit);
    window.show();
    QObject::connect(&instance, &SingleInstance::activated, &window,
                     [&window](const QStringList &files) {
                         window.showNormal();
                         window.raise();
                         window.activateWindow();
                         for (const QString &path : files)
                             window.openRecording(path);
                     });
    // Recordings named on the command line, as a file manager's "open with" passes them.
    for (const QString &path : parser.positionalArguments())
        window.openRecording(path);
    // Once the window is up, so that a failure to open the device shows in it.
    QTimer::singleShot(0, &window, &PagerWindow::startListening);
    return app.exec();
}
