// The sound server gone, hung or restarted while the pager listens: the window
// says so and that it tries again, listens again by itself once the server is
// back, and hears the page played then. Each test runs a server of its own.
#include "historyfiles.h"
#include "historymodel.h"
#include "pagerwindow.h"
#include <pipirun/paging/chime.h>
#include <pipirun/paging/chimeplayer.h>

#include <chimo32.h>
#include <soundtesting.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <thread>

namespace pipirun {
namespace {

enum class Fault { Kill, Stop, Restart };

} // namespace
} // namespace pipirun

Q_DECLARE_METATYPE(pipirun::Fault)

namespace pipirun {

using namespace Qt::StringLiterals;
using pipirun::testsupport::PrivateSoundServer;

class TestPagerServerLoss : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void coldServer();
    void listensAgainOnceTheServerIsBack_data();
    void listensAgainOnceTheServerIsBack();
    void stoppedServerHoldsNothingUp();
    void chimeOnAStoppedServer();

private:
    void startServerAndWindow(PrivateSoundServer::Start start);
    // Plays a page and waits, a bounded while, for it in the history.
    void hearAPage();
    QString status() const { return window_->findChild<QLabel *>(u"statusLabel"_s)->text(); }
    QPushButton *retryButton() const { return window_->findChild<QPushButton *>(u"retryButton"_s); }

    std::unique_ptr<PrivateSoundServer> server_;
    std::unique_ptr<PagerWindow> window_;
};

void TestPagerServerLoss::startServerAndWindow(PrivateSoundServer::Start start)
{
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    removeHistoryFiles();
    server_ = std::make_unique<PrivateSoundServer>(start);
    QVERIFY(server_->isRunning());
    window_ = std::make_unique<PagerWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestPagerServerLoss::cleanup()
{
    window_.reset();
    server_.reset();
}

void TestPagerServerLoss::hearAPage()
{
    const int before = window_->history()->rowCount();
    int played = 0;
    std::thread player([&] { played = Chimora("*2*2 11 ##"); });
    // Heard to its "##"; what it says is the other sound tests' business, since
    // through PipeWire a digit is now and then heard twice.
    const bool heard
        = QTest::qWaitFor([&] { return window_->history()->rowCount() > before; }, 15000);
    player.join();
    QCOMPARE(played, 1);
    QVERIFY(heard);
    QVERIFY(window_->history()->entry(before).digits.endsWith(u"##"_s));
}

// A server just started gives its first sound after about 2 s: no failure.
void TestPagerServerLoss::coldServer()
{
    startServerAndWindow(PrivateSoundServer::Start::Cold);
    if (QTest::currentTestFailed()) {
        return;
    }
    window_->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 10000);
    QTest::qWait(3500); // past the first block and the stall timeout
    QVERIFY2(window_->isListening(), qPrintable(status()));
    QVERIFY(!retryButton()->isVisible());
    hearAPage();
}

void TestPagerServerLoss::listensAgainOnceTheServerIsBack_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("said");
    QTest::newRow("killed") << Fault::Kill << u"もう一度開きます"_s;
    QTest::newRow("stopped") << Fault::Stop << u"音が届いていません"_s;
    QTest::newRow("restarted") << Fault::Restart << u"もう一度開きます"_s;
}

void TestPagerServerLoss::listensAgainOnceTheServerIsBack()
{
    QFETCH(Fault, fault);
    QFETCH(QString, said);
    startServerAndWindow(PrivateSoundServer::Start::Warm);
    if (QTest::currentTestFailed()) {
        return;
    }
    window_->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 10000);
    QVERIFY(status().contains(u"受信中"_s));

    QElapsedTimer back;
    switch (fault) {
    case Fault::Kill:
        server_->signal(SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isListening(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(status().contains(said), qPrintable(status()), 10000);
        QVERIFY(retryButton()->isVisible());
        QVERIFY(server_->restart());
        break;
    case Fault::Stop:
        server_->signal(SIGSTOP);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->isListening(), 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(status().contains(said), qPrintable(status()), 10000);
        QVERIFY(retryButton()->isVisible());
        server_->signal(SIGCONT);
        break;
    case Fault::Restart:
        QVERIFY(server_->restart());
        break;
    }
    back.start();
    // No click: the window opens the device again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 30000);
    qInfo("listening again %lld ms after the server was back", back.elapsed());
    // A capture opened while the server was still starting may stall once
    // more; it is opened again in its turn.
    QTest::qWait(3500);
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 30000);
    qInfo("listening for good %lld ms after the server was back", back.elapsed());
    QVERIFY(!retryButton()->isVisible());
    QVERIFY2(status().contains(u"受信中"_s), qPrintable(status()));
    hearAPage();
}

void TestPagerServerLoss::stoppedServerHoldsNothingUp()
{
    startServerAndWindow(PrivateSoundServer::Start::Warm);
    if (QTest::currentTestFailed()) {
        return;
    }
    window_->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 10000);
    // A stopped server answers nothing and reports nothing; its clients wait on it.
    server_->signal(SIGSTOP);
    QTRY_VERIFY_WITH_TIMEOUT(retryButton()->isVisible(), 10000);

    // Neither a retry, nor stopping, nor closing the window waits for it.
    QElapsedTimer retrying;
    retrying.start();
    retryButton()->click();
    QVERIFY2(retrying.elapsed() < 3000, qPrintable(QString::number(retrying.elapsed())));
    QVERIFY2(status().contains(u"開いています"_s), qPrintable(status()));
    QTest::mouseClick(window_->findChild<QPushButton *>(u"listenButton"_s), Qt::LeftButton);
    QVERIFY2(status().contains(u"止まっています"_s), qPrintable(status()));
    QElapsedTimer closing;
    closing.start();
    window_.reset();
    QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
}

void TestPagerServerLoss::chimeOnAStoppedServer()
{
    startServerAndWindow(PrivateSoundServer::Start::Warm);
    if (QTest::currentTestFailed()) {
        return;
    }
    server_->signal(SIGSTOP);
    QElapsedTimer ending;
    {
        pipirun::ChimePlayer player("default", pipirun::kChimeRateHz);
        player.play(pipirun::chimeSamples());
        QTest::qWait(200);
        ending.start();
    }
    QVERIFY2(ending.elapsed() < 3000, qPrintable(QString::number(ending.elapsed())));
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestPagerServerLoss)
#include "tst_pagerserverloss.moc"
