// The sound server gone while the pager listens: the window says so, offers a
// retry and listens again once the server is back. Each test runs a server of
// its own.
#include "chime.h"
#include "chimeplayer.h"
#include "historymodel.h"
#include "pagerwindow.h"

#include <chimo32.h>
#include <soundtesting.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

class TestPagerServerLoss : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serverKilledWhileListening();
    void serverStoppedWhileListening();
    void chimeOnAStoppedServer();

private:
    QString status() const { return m_window->findChild<QLabel *>(u"statusLabel"_s)->text(); }
    QPushButton *retryButton() const
    {
        return m_window->findChild<QPushButton *>(u"retryButton"_s);
    }

    std::unique_ptr<pipirun::testing::PrivateSoundServer> m_server;
    std::unique_ptr<PagerWindow> m_window;
};

void TestPagerServerLoss::init()
{
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    m_server = std::make_unique<pipirun::testing::PrivateSoundServer>();
    QVERIFY(m_server->isRunning());
    m_window = std::make_unique<PagerWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestPagerServerLoss::cleanup()
{
    m_window.reset();
    m_server.reset();
}

void TestPagerServerLoss::serverKilledWhileListening()
{
    m_window->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isListening(), 10000);
    QVERIFY(status().contains(u"受信中"_s));
    QVERIFY(!retryButton()->isVisible());

    m_server->signal(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(retryButton()->isVisible(), 10000);
    QVERIFY(!m_window->isListening());
    QVERIFY2(status().contains(u"受信できません"_s), qPrintable(status()));

    // While the server is away, a retry fails and says so again.
    retryButton()->click();
    QVERIFY(!retryButton()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(retryButton()->isVisible(), 10000);
    QVERIFY(!m_window->isListening());

    // Back at the same address, as a service manager restarts it: the retry
    // listens again, and hears.
    QVERIFY(m_server->restart());
    retryButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isListening(), 10000);
    QVERIFY(!retryButton()->isVisible());
    QVERIFY2(status().contains(u"受信中"_s), qPrintable(status()));
    QCOMPARE(Chimora("*2*2 11 ##"), 1);
    // Heard to its "##"; what it says is the other sound tests' business, since
    // through PipeWire a digit is now and then heard twice.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->history()->rowCount(), 1, 10000);
    QVERIFY(m_window->history()->entry(0).digits.endsWith(u"##"_s));
}

void TestPagerServerLoss::serverStoppedWhileListening()
{
    m_window->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isListening(), 10000);
    // A stopped server answers nothing and reports nothing; its clients wait on it.
    m_server->signal(SIGSTOP);
    QTRY_VERIFY_WITH_TIMEOUT(retryButton()->isVisible(), 5000);
    QVERIFY(!m_window->isListening());
    QVERIFY2(status().contains(u"音が届いていません"_s), qPrintable(status()));

    // Neither a retry nor closing the window waits for it.
    QElapsedTimer retrying;
    retrying.start();
    retryButton()->click();
    QVERIFY2(retrying.elapsed() < 3000, qPrintable(QString::number(retrying.elapsed())));
    QVERIFY2(status().contains(u"開いています"_s), qPrintable(status()));
    // Stopping while the device is still opening.
    QTest::mouseClick(m_window->findChild<QPushButton *>(u"listenButton"_s), Qt::LeftButton);
    QVERIFY2(status().contains(u"止まっています"_s), qPrintable(status()));
    QElapsedTimer closing;
    closing.start();
    m_window.reset();
    QVERIFY2(closing.elapsed() < 3000, qPrintable(QString::number(closing.elapsed())));
}

void TestPagerServerLoss::chimeOnAStoppedServer()
{
    m_server->signal(SIGSTOP);
    QElapsedTimer ending;
    {
        pipirun::ChimePlayer player("default", pipirun::kChimeRateHz);
        player.play(pipirun::chimeSamples());
        QTest::qWait(200);
        ending.start();
    }
    QVERIFY2(ending.elapsed() < 3000, qPrintable(QString::number(ending.elapsed())));
}

QTEST_MAIN(TestPagerServerLoss)
#include "tst_pagerserverloss.moc"
