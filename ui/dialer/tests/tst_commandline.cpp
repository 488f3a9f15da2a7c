#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

// Both windows' programs read their command line alike, before any window opens
// and before any window system is reached.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void manualPageNamesEveryOption_data();
    void manualPageNamesEveryOption();
};

void TestCommandLine::options_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // empty: no window system at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("standardOutputPart");
    QTest::addColumn<QString>("standardErrorPart");

    const QString version = QStringLiteral(PIPIRUN_VERSION);
    const QString pipirun = QStringLiteral(PIPIRUN_PATH);
    const QString pager = QStringLiteral(PAGER_PATH);
    for (const QString &program : { pipirun, pager }) {
        const QString name = QFileInfo(program).fileName();
        // Without a display these are answered all the same.
        for (const QString &platform : { u"offscreen"_s, QString() }) {
            const QByteArray row
                = name.toUtf8() + (platform.isEmpty() ? " without a display " : " ");
            QTest::newRow(row + "--version")
                << program << QStringList { u"--version"_s } << platform << 0
                << name + u' ' + version + u'\n' << QString();
            QTest::newRow(row + "-v") << program << QStringList { u"-v"_s } << platform << 0
                                      << name + u' ' + version + u'\n' << QString();
            QTest::newRow(row + "--help") << program << QStringList { u"--help"_s } << platform << 0
                                          << u"--version"_s << QString();
            QTest::newRow(row + "--bogus") << program << QStringList { u"--bogus"_s } << platform
                                           << 1 << QString() << u"Unknown option 'bogus'"_s;
        }
        // Qt's own options, with their values, are left to the window application.
        QTest::newRow(name.toUtf8() + " without a display -platform offscreen --version")
            << program << QStringList { u"-platform"_s, u"offscreen"_s, u"--version"_s }
            << QString() << 0 << name + u' ' + version + u'\n' << QString();
        // Only the window application lists them.
        QTest::newRow(name.toUtf8() + " --help-all")
            << program << QStringList { u"--help-all"_s } << u"offscreen"_s << 0 << u"--platform"_s
            << QString();
    }
    QTest::newRow("pipirun without a display --style=Fusion -reverse --help")
        << pipirun << QStringList { u"--style=Fusion"_s, u"-reverse"_s, u"--help"_s } << QString()
        << 0 << u"Usage:"_s << QString();
    QTest::newRow("pipirun without a display -style Fusion --bogus")
        << pipirun << QStringList { u"-style"_s, u"Fusion"_s, u"--bogus"_s } << QString() << 1
        << QString() << u"Unknown option 'bogus'"_s;
    // With no value after it, -stylesheet is not Qt's.
    QTest::newRow("pipirun without a display -stylesheet")
        << pipirun << QStringList { u"-stylesheet"_s } << QString() << 1 << QString()
        << u"Unknown options: s, t, y, l, e"_s;
    QTest::newRow("pipirun-pager without a display -display :9 --sip-listen")
        << pager << QStringList { u"-display"_s, u":9"_s, u"--sip-listen"_s } << QString() << 1
        << QString() << u"Missing value after '--sip-listen'"_s;
    // A port that is none is refused before any window, not taken as no port or another one.
    for (const QString &port : { u"5O60"_s, u"70000"_s, u"-1"_s }) {
        QTest::newRow("pipirun-pager without a display --sip-listen " + port.toUtf8())
            << pager << QStringList { u"--sip-listen"_s, port } << QString() << 1 << QString()
            << u"the port \"%1\" is not a number from 0 to 65535"_s.arg(port);
    }
    // The description, in both languages.
    QTest::newRow("pipirun --help in Japanese")
        << pipirun << QStringList { u"--help"_s } << u"offscreen"_s << 0 << u"オートダイヤラー"_s
        << QString();
    QTest::newRow("pipirun --help in English")
        << pipirun << QStringList { u"--help"_s } << u"offscreen"_s << 0 << u"auto-dialer"_s
        << QString();
}

void TestCommandLine::options()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(int, exitCode);
    QFETCH(QString, standardOutputPart);
    QFETCH(QString, standardErrorPart);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (platform.isEmpty()) {
        for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s }) {
            environment.remove(name);
        }
    } else {
        environment.insert(u"QT_QPA_PLATFORM"_s, platform);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000)); // a window would stay open
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    if (standardOutputPart.endsWith(u'\n')) {
        QCOMPARE(output, standardOutputPart);
    } else {
        QVERIFY2(output.contains(standardOutputPart), qPrintable(output));
    }
    QVERIFY2(errors.contains(standardErrorPart), qPrintable(errors));
}

void TestCommandLine::manualPageNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("pipirun") << QStringLiteral(PIPIRUN_PATH);
    QTest::newRow("pipirun-pager") << QStringLiteral(PAGER_PATH);
}

void TestCommandLine::manualPageNamesEveryOption()
{
    QFETCH(QString, program);

    QProcess process;
    process.start(program, { u"--help"_s });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString usage = QString::fromUtf8(process.readAllStandardOutput());
    QFile page(QStringLiteral(PIPIRUN_MAN_DIR "/") + QFileInfo(program).fileName() + u".1"_s);
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    const QString manual = QString::fromUtf8(page.readAll());

    const QRegularExpression longOption(u"--[a-z][a-z-]*"_s);
    for (const QRegularExpressionMatch &match : longOption.globalMatch(usage)) {
        // The page writes each hyphen of an option as \-.
        QString written = match.captured();
        written.replace(u'-', u"\\-"_s);
        QVERIFY2(manual.contains(written), qPrintable(match.captured()));
    }
}

} // namespace pipirun

QTEST_GUILESS_MAIN(pipirun::TestCommandLine)
#include "tst_commandline.moc"
