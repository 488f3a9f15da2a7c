#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

// Both windows' programs read their command line alike, before any window opens.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
};

void TestCommandLine::options_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("standardOutputPart");
    QTest::addColumn<QString>("standardErrorPart");

    const QString version = QStringLiteral(PIPIRUN_VERSION);
    for (const QString &program : { QStringLiteral(PIPIRUN_PATH), QStringLiteral(PAGER_PATH) }) {
        const QString name = QFileInfo(program).fileName();
        const QByteArray row = name.toUtf8() + ' ';
        QTest::newRow(row + "--version") << program << QStringList { u"--version"_s } << 0
                                         << name + u' ' + version + u'\n' << QString();
        QTest::newRow(row + "-v") << program << QStringList { u"-v"_s } << 0
                                  << name + u' ' + version + u'\n' << QString();
        QTest::newRow(row + "--help")
            << program << QStringList { u"--help"_s } << 0 << u"--version"_s << QString();
        QTest::newRow(row + "--bogus") << program << QStringList { u"--bogus"_s } << 1 << QString()
                                       << u"Unknown option 'bogus'"_s;
    }
    // The description, in both languages.
    QTest::newRow("pipirun --help in Japanese")
        << QStringLiteral(PIPIRUN_PATH) << QStringList { u"--help"_s } << 0 << u"オートダイヤラー"_s
        << QString();
    QTest::newRow("pipirun --help in English")
        << QStringLiteral(PIPIRUN_PATH) << QStringList { u"--help"_s } << 0 << u"auto-dialer"_s
        << QString();
}

void TestCommandLine::options()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, standardOutputPart);
    QFETCH(QString, standardErrorPart);

    QProcess process;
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

} // namespace pipirun

QTEST_GUILESS_MAIN(pipirun::TestCommandLine)
#include "tst_commandline.moc"
