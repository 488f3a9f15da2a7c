// One pager per session: a later start hands its files over and ends.
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void laterStartHandsOverItsFiles_data();
    void laterStartHandsOverItsFiles();
    void socketLeftByACrashIsTakenOver();
    void pagerThatEndedLeavesTheNextOneFree();

private:
    QString socketPath() const { return folder_.filePath(u"pager.socket"_s); }

    QTemporaryDir folder_;
};

void TestSingleInstance::laterStartHandsOverItsFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("no files") << QStringList() << QStringList();
    QTest::newRow("absolute and relative")
        << QStringList { u"/music/a.wav"_s, u"b.flac"_s }
        << QStringList { u"/music/a.wav"_s, QDir::current().absoluteFilePath(u"b.flac"_s) };
    QTest::newRow("Japanese name")
        << QStringList { u"/録音/ページ.wav"_s } << QStringList { u"/録音/ページ.wav"_s };
    QTest::newRow("line break in a name")
        << QStringList { u"/a\nb.wav"_s, u"/c.wav"_s } << QStringList { u"/c.wav"_s };
}

void TestSingleInstance::laterStartHandsOverItsFiles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, received);
    SingleInstance running(socketPath());
    QVERIFY(running.claim({}));
    QSignalSpy activated(&running, &SingleInstance::activated);

    SingleInstance later(socketPath());
    QVERIFY(!later.claim(files));
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.first().first().toStringList(), received);
}

void TestSingleInstance::socketLeftByACrashIsTakenOver()
{
    QFile leftOver(socketPath());
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    SingleInstance pager(socketPath());
    QVERIFY(pager.claim({}));
}

void TestSingleInstance::pagerThatEndedLeavesTheNextOneFree()
{
    {
        SingleInstance first(socketPath());
        QVERIFY(first.claim({}));
    }
    SingleInstance next(socketPath());
    QVERIFY(next.claim({}));
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestSingleInstance)
#include "tst_singleinstance.moc"
