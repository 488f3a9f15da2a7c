// The pager answering calls over SIP: pages in the history with their callers, several calls
// at once each a page of its own. On loopback in a network namespace of the test's own.
#include "historyfiles.h"
#include "historymodel.h"
#include "pagerwindow.h"
#include "sipanswerer.h"

#include "privatenetwork.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {
QString gSkipReason;
}

class TestPagerSip : public QObject
{
    Q_OBJECT

private slots:
    void callsBecomePagesWithTheirCallers();
    void registrarThatNeverAnswersHoldsNothingUp();
    void lostRegistrationShowsInTheWindow();
};

void TestPagerSip::callsBecomePagesWithTheirCallers()
{
    if (!gSkipReason.isEmpty()) {
        QSKIP(qPrintable(gSkipReason));
    }
    removeHistoryFiles();
    PagerWindow window;
    SipAnswerer answerer;
    connect(&answerer, &SipAnswerer::pageReceived, &window, &PagerWindow::showCallPage);
    QCOMPARE(answerer.start(5070, std::nullopt), QString());
    QCOMPARE(answerer.address(), u"127.0.0.1:5070"_s);

    const QStringList dials = { u"0312345678*2*2111213##"_s, u"0498765432*2*22122##"_s };
    QList<QProcess *> callers;
    for (const QString &dial : dials) {
        auto *caller = new QProcess(this);
        caller->start(QStringLiteral(PIPIRUN_CALL_PATH), { u"sip:pager@127.0.0.1:5070"_s, dial });
        callers.append(caller);
    }
    HistoryModel *history = window.history();
    QTRY_COMPARE_WITH_TIMEOUT(history->rowCount(), 2, 30000);
    for (QProcess *caller : callers) {
        QTRY_COMPARE_WITH_TIMEOUT(caller->state(), QProcess::NotRunning, 30000);
        QCOMPARE(caller->exitCode(), 0);
    }
    QStringList pages;
    for (int row = 0; row < history->rowCount(); ++row) {
        const HistoryEntry &entry = history->entry(row);
        pages.append(entry.number + u' ' + entry.text);
        QVERIFY2(entry.source.startsWith(u"sip:pipirun@127.0.0.1:"_s), qPrintable(entry.source));
        const QString tip
            = history->data(history->index(row, HistoryModel::TextColumn), Qt::ToolTipRole)
                  .toString();
        QVERIFY2(tip.endsWith(u'　' + entry.source), qPrintable(tip));
    }
    pages.sort();
    QCOMPARE(pages, QStringList({ u"0312345678 ｱｲｳ"_s, u"0498765432 ｶｷ"_s }));
}

// The window goes on while the registration waits, and hears why it failed.
void TestPagerSip::registrarThatNeverAnswersHoldsNothingUp()
{
    if (!gSkipReason.isEmpty()) {
        QSKIP(qPrintable(gSkipReason));
    }
    SipAnswerer answerer;
    QSignalSpy failed(&answerer, &SipAnswerer::registrationFailed);
    QSignalSpy answered(&answerer, &SipAnswerer::registrationAnswered);
    pipirun::sip::Account account;
    account.registrar = "127.0.0.1:5999"; // nobody there
    account.user = "2000";
    account.password = "secret";
    QElapsedTimer starting;
    starting.start();
    QCOMPARE(answerer.start(5071, account), QString());
    QVERIFY2(starting.elapsed() < 3000, qPrintable(QString::number(starting.elapsed())));
    QVERIFY(failed.wait(20000));
    QVERIFY2(failed.first().first().toString().contains(u"did not answer"_s),
             qPrintable(failed.first().first().toString()));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toInt(), 0);
}

// The registrar's answer to a wrong password, then to the right one; the registrar goes away
// after the first registration: the window's call status says so.
void TestPagerSip::lostRegistrationShowsInTheWindow()
{
    if (!gSkipReason.isEmpty()) {
        QSKIP(qPrintable(gSkipReason));
    }
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(u"run"_s));
    pipirun::testsupport::PeerProcess kamailio(
        { "kamailio", "-f", PIPIRUN_SOURCE_DIR "/sip/tests/registrar.cfg", "-DD", "-E", "-m", "64",
          "-M", "8", "-L", "/usr/lib/x86_64-linux-gnu/kamailio/modules", "-Y",
          folder.filePath(u"run"_s).toStdString(), "-w", folder.path().toStdString() },
        folder.filePath(u"kamailio.log"_s).toStdString());
    QVERIFY2(pipirun::testsupport::waitForUdpListener(5060, std::chrono::seconds(20)),
             kamailio.output().c_str());
    pipirun::sip::Account account {
        .registrar = "127.0.0.1:5060",
        .user = "2000",
        .domain = "pipirun.test",
        .password = "not-the-password",
        .transport = pipirun::sip::Transport::Tcp,
        .expires = std::chrono::seconds(2),
    };
    {
        SipAnswerer refused;
        QSignalSpy answered(&refused, &SipAnswerer::registrationAnswered);
        QSignalSpy failed(&refused, &SipAnswerer::registrationFailed);
        QCOMPARE(refused.start(5071, account), QString());
        QVERIFY(answered.wait(20000));
        QCOMPARE(answered.first().first().toInt(), 401);
        QCOMPARE(failed.count(), 1);
    }
    account.password = "pager-secret";
    PagerWindow window;
    SipAnswerer answerer;
    connect(&answerer, &SipAnswerer::registrationLost, &window, &PagerWindow::showRegistrationLost);
    QSignalSpy answered(&answerer, &SipAnswerer::registrationAnswered);
    QCOMPARE(answerer.start(5071, account), QString());
    QVERIFY(answered.wait(20000));
    QCOMPARE(answered.first().first().toInt(), 200);
    QTRY_VERIFY_WITH_TIMEOUT(kamailio.output().find("registered 2000") != std::string::npos, 20000);
    kamailio.stop();
    auto *status = window.findChild<QLabel *>(u"callStatusLabel"_s);
    QVERIFY(status);
    QTRY_VERIFY_WITH_TIMEOUT(status->isVisibleTo(&window), 20000);
    QVERIFY2(status->text().contains(u"登録が切れました"_s), qPrintable(status->text()));
}

} // namespace pipirun

int main(int argc, char **argv)
{
    pipirun::gSkipReason = QString::fromStdString(pipirun::testsupport::enterPrivateNetwork());
    QApplication app(argc, argv);
    pipirun::TestPagerSip test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagersip.moc"
