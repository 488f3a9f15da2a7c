// A SIP module that is missing, of another version or not ours: every way in says so, in
// the user's language, and nothing is called. PIPIRUN_EXPECTED_CAUSE is what the loader
// names as the cause for the folder this program's library path leads to.
#include "sipanswerer.h"
#include "sipcaller.h"
#include "sipmoduleloader.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pipirun {

class TestSipModule : public QObject
{
    Q_OBJECT

private slots:
    void everyWayInSaysWhy();
};

void TestSipModule::everyWayInSaysWhy()
{
    const auto checkReason = [](const QString &reason) {
        QVERIFY2(reason.startsWith(u"SIP の部品 pipirun-sip.so を読み込めません"_s),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1StringView(PIPIRUN_EXPECTED_CAUSE)), qPrintable(reason));
    };

    SipCaller caller;
    QSignalSpy finished(&caller, &SipCaller::finished);
    sip::Account account;
    account.registrar = "127.0.0.1";
    account.user = "2000";
    caller.call(account, "100", "1");
    QVERIFY(finished.wait(10'000));
    checkReason(finished.takeFirst().at(0).toString());

    SipAnswerer answerer;
    checkReason(answerer.start(0, std::nullopt));
    QVERIFY(answerer.address().isEmpty());

    const SecretResult lookup = lookUpSipPasswordInModule("sip:2000@pipirun.test");
    QVERIFY(!lookup.password);
    checkReason(QString::fromStdString(lookup.error));
    checkReason(
        QString::fromStdString(storeSipPasswordInModule("sip:2000@pipirun.test", "secret")));
    checkReason(QString::fromStdString(clearSipPasswordInModule("sip:2000@pipirun.test")));
}

} // namespace pipirun

QTEST_GUILESS_MAIN(pipirun::TestSipModule)
#include "tst_sipmodule.moc"
