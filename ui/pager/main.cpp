#include "pagerwindow.h"
#include "singleinstance.h"
#include "sipanswerer.h"
#include "windowaccount.h"

#include <appversion.h>
#include <commandline.h>
#include <japanesefonts.h>
#include <pngimages.h>
#include <qttranslation.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <optional>

#include <pipirun/sipaccountfile.h>

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(QStringLiteral("pipirun-pager"));
    QApplication::setApplicationVersion(QLatin1String(pipirun::kVersion));
    QApplication::setOrganizationName(QStringLiteral("Pipirun"));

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
    const QCommandLineOption sipPortOption(
        QStringLiteral("sip-listen"),
        QStringLiteral("SIP の着信に出るポート / answer calls over SIP on this port"),
        QStringLiteral("ポート"));
    const QCommandLineOption sipAccountOption(
        QStringLiteral("sip-account"),
        QStringLiteral("登録して着信を待つアカウント / register with this account and answer its "
                       "calls"),
        QStringLiteral("名前"));
    parser.addOption(sipPortOption);
    parser.addOption(sipAccountOption);
    // --help, --version and a bad option need no window system.
    pipirun::answerCommandLineWithoutWindows(parser, argc, argv);
    // A port that is none is refused as a bad option is, before any window.
    std::optional<std::uint16_t> givenPort;
    if (parser.isSet(sipPortOption)) {
        givenPort = pipirun::sipPortNumber(parser.value(sipPortOption));
        if (!givenPort) {
            std::fprintf(stderr,
                         "pipirun-pager: the port \"%s\" is not a number from 0 to 65535 "
                         "(ポートは 0 から 65535 の数で指定してください)\n",
                         qUtf8Printable(parser.value(sipPortOption)));
            return 1;
        }
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("pipirun-pager"));
    parser.process(app); // --help-all ends here: only a window application lists Qt's options

    // A second start brings the running pager to the front with its files; a
    // pager answering calls on a port or an account of its own is another one.
    pipirun::SingleInstance instance(pipirun::SingleInstance::defaultSocketPath(
        parser.value(sipPortOption) + u'/' + parser.value(sipAccountOption)));
    if (!instance.claim(parser.positionalArguments())) {
        return 0;
    }

    // An account file without a password file asks for it on the terminal: before the window
    // is made, which would neither paint nor listen while the prompt waits.
    std::optional<pipirun::sip::Account> givenAccount;
    QString givenAccountProblem;
    if (parser.isSet(sipAccountOption)) {
        try {
            givenAccount = pipirun::sip::loadAccount(parser.value(sipAccountOption).toStdString());
        } catch (const pipirun::sip::SipError &error) {
            givenAccountProblem = QString::fromStdString(error.what());
        }
    }

    pipirun::installJapaneseFonts();
    pipirun::installQtTranslation(app);
    QApplication::setWindowIcon(
        pipirun::pngIcon({ QStringLiteral(":/icons/pipirun-pager-16.png"),
                           QStringLiteral(":/icons/pipirun-pager-32.png"),
                           QStringLiteral(":/icons/pipirun-pager-48.png") }));

    pipirun::PagerWindow window;
    QObject::connect(&window, &pipirun::PagerWindow::endRequested, &app, &QApplication::quit);
    window.show();
    QObject::connect(&instance, &pipirun::SingleInstance::activated, &window,
                     [&window](const QStringList &files) {
                         window.showNormal();
                         window.raise();
                         window.activateWindow();
                         for (const QString &path : files) {
                             window.openRecording(path);
                         }
                     });
    // Recordings named on the command line, as a file manager's "open with" passes them.
    for (const QString &path : parser.positionalArguments()) {
        window.openRecording(path);
    }
    // Once the window is up, so that a failure to open the device shows in it.
    window.startListeningOncePainted();

    // Calls over SIP, when an account or a port is given or set up.
    pipirun::SipAnswerer answerer;
    QObject::connect(&answerer, &pipirun::SipAnswerer::pageReceived, &window,
                     &pipirun::PagerWindow::showCallPage);
    QObject::connect(&answerer, &pipirun::SipAnswerer::registrationFailed, &window,
                     &pipirun::PagerWindow::showCallFailure);
    QObject::connect(&answerer, &pipirun::SipAnswerer::registrationLost, &window,
                     &pipirun::PagerWindow::showRegistrationLost);
    QObject::connect(&answerer, &pipirun::SipAnswerer::registrationRestored, &window,
                     &pipirun::PagerWindow::showRegistrationRestored);
    const std::optional<std::uint16_t> port = givenPort ? givenPort : pipirun::windowPagerPort();
    const auto startAnswering
        = [&](const std::optional<pipirun::sip::Account> &account, QString problem) {
              if (problem.isEmpty()) {
                  problem = answerer.start(*port, account);
              }
              if (problem.isEmpty()) {
                  window.showCallAddress(answerer.address());
              } else {
                  window.showCallFailure(problem);
              }
          };
    // The password may have to come from the Secret Service, which the window never waits on.
    auto *accountLoader = new pipirun::WindowAccountLoader(&window);
    QObject::connect(accountLoader, &pipirun::WindowAccountLoader::finished, &window,
                     startAnswering);
    QObject::connect(&answerer, &pipirun::SipAnswerer::registrationAnswered, accountLoader,
                     &pipirun::WindowAccountLoader::registrationAnswered);
    if (!port) {
        QTimer::singleShot(0, &window, [&window] {
            window.showCallFailure(QStringLiteral("pagerPort in sip.conf is not a number from 0 "
                                                  "to 65535 (ポートは 0 から 65535 の数で指定して"
                                                  "ください)"));
        });
    } else if (parser.isSet(sipAccountOption)) {
        QTimer::singleShot(0, &window, [&] { startAnswering(givenAccount, givenAccountProblem); });
    } else if (givenPort || *port > 0 || !pipirun::windowAccountName().isEmpty()) {
        QTimer::singleShot(0, accountLoader, &pipirun::WindowAccountLoader::load);
    }
    return app.exec();
}
