// One pager per session: a later start hands its files over and ends.
#include "singleinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pipirun {

using namespace Qt::StringLiterals;

// Both pagers of a test live in this one process, as SingleInstance objects on the same socket
// path. The tests share that path too, so each has to leave it in a state the next one can claim.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void laterStartHandsOverItsFiles_data();
    void laterStartHandsOverItsFiles();
    void socketLeftByACrashIsTakenOver();
    void pagerThatEndedLeavesTheNextOneFree();
    void socketIsTheUsersAlone();
    void hungPagerKeepsALaterStartBriefly();

private:
    QString socketPath() const { return folder_.filePath(u"pager.socket"_s); }

    QTemporaryDir folder_;
};

void TestSingleInstance::laterStartHandsOverItsFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("no files") << QStringList() << QStringList();
    // The relative name is expected back resolved against the current directory, which both
    // instances share here.
    QTest::newRow("absolute and relative")
        << QStringList { u"/music/a.wav"_s, u"b.flac"_s }
        << QStringList { u"/music/a.wav"_s, QDir::current().absoluteFilePath(u"b.flac"_s) };
    QTest::newRow("Japanese name")
        << QStringList { u"/録音/ページ.wav"_s } << QStringList { u"/録音/ページ.wav"_s };
    // A path with a line break is dropped, and the rest of the list still arrives: two files go
    // in, one comes out.
    QTest::newRow("line break in a name")
        << QStringList { u"/a\nb.wav"_s, u"/c.wav"_s } << QStringList { u"/c.wav"_s };
}

void TestSingleInstance::laterStartHandsOverItsFiles()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, received);
    SingleInstance running(socketPath());
    QVERIFY(running.claim({}));
    // Set up before the later start, so that its signal cannot be missed.
    QSignalSpy activated(&running, &SingleInstance::activated);

    SingleInstance later(socketPath());
    QVERIFY(!later.claim(files));
    // The wait counts only signals that arrive while it runs the event loop. Without files the
    // signal is still due, carrying an empty list.
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.first().first().toStringList(), received);
}

void TestSingleInstance::socketLeftByACrashIsTakenOver()
{
    // An ordinary file stands in for the socket: the path is taken, but nobody listens there.
    QFile leftOver(socketPath());
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    SingleInstance pager(socketPath());
    QVERIFY(pager.claim({}));
}

void TestSingleInstance::pagerThatEndedLeavesTheNextOneFree()
{
    {
        // The inner scope destroys this instance before the next one claims the path.
        SingleInstance first(socketPath());
        QVERIFY(first.claim({}));
    }
    SingleInstance next(socketPath());
    QVERIFY(next.claim({}));
}

void TestSingleInstance::socketIsTheUsersAlone()
{
    SingleInstance pager(socketPath());
    QVERIFY(pager.claim({}));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Mode 0600 passes, while 0640 would leave ReadGroup in the masked value.
    QCOMPARE(QFile::permissions(socketPath()) & others, QFile::Permissions());
}

void TestSingleInstance::hungPagerKeepsALaterStartBriefly()
{
    // A pager that listens but never reads what it is sent.
    const int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(hung >= 0);
    // Zeroed, so a null byte follows the path, whose copied size leaves the terminator out.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, path.constData(), path.size());
    QCOMPARE(::bind(hung, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Listening is enough for a client to connect, even though accept() is never called.
    QCOMPARE(::listen(hung, 1), 0);

    QElapsedTimer waited;
    waited.start();
    SingleInstance later(socketPath());
    // False even here: the later start does not take the socket from a pager that still listens.
    QVERIFY(!later.claim({ u"/a.wav"_s }));
    QVERIFY2(waited.elapsed() < 10'000, "a hung pager held the start"); // a hang guard
    ::close(hung);
    ::unlink(path.constData());
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestSingleInstance)
#include "tst_singleinstance.moc"
