// The dialer with a SIP account set up: メッセージ送信 calls the number through the registrar
// and sends the message's digits; a wrong password is shown, and the registrar's answer
// reaches the account's password; a call going on when the program
// ends is hung up. On loopback in a network namespace of the test's own, with kamailio as the
// registrar and pipirun-decode as the pager, or SIPp as both.
#include "form1.h"
#include "privatenetwork.h"
#include "sipcaller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace pipirun {

using namespace Qt::StringLiterals;
using pipirun::testsupport::PeerProcess;

namespace {

constexpr int kRegistrarPort = 5060;
constexpr int kSippPort = 5090;

QString gSkipReason;

// SIPp as the account's registrar and the number called. A REGISTER is taken, and the one
// that withdraws it, which makes `unregistered`; the INVITE is answered with `answer`, which
// makes `reached`; then `request` is awaited and taken, which makes `hungUp`.
QString callee(const QString &answer, const QString &request, const QDir &folder)
{
    const auto touch = [&folder](const char *name) {
        return uR"(  <nop><action><exec command="touch %1"/></action></nop>
)"_s.arg(folder.filePath(QLatin1StringView(name)));
    };
    const QString ok = uR"(  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
)"_s;
    return uR"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="callee">
  <recv request="REGISTER" optional="true" next="registrar"/>
  <recv request="INVITE"/>
)"_s + answer
        + touch("reached") + uR"(  <recv request="%1"/>
)"_s.arg(request)
        + ok + touch("hungUp") + uR"(  <nop next="end"/>
  <label id="registrar"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag02[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Contact:];expires=600
Content-Length: 0

  ]]></send>
  <recv request="REGISTER"/>
)"_s + ok
        + touch("unregistered") + uR"(  <label id="end"/>
</scenario>
)"_s;
}

const QString kRinging = uR"(  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
)"_s;

const QString kAnswered = uR"(  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:2000@[local_ip]:[local_port]>
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio [auto_media_port] RTP/AVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000

  ]]></send>
  <recv request="ACK"/>
)"_s;

// The window's notices are modal: each is read and answered from within its own loop.
class NoticeAnswerer
{
public:
    NoticeAnswerer()
    {
        QObject::connect(&poll_, &QTimer::timeout, &poll_, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text_ = box->text();
                box->accept();
            }
        });
        poll_.start(20);
    }

    // The last notice shown; empty while there has been none.
    QString text() const { return text_; }

private:
    QTimer poll_;
    QString text_;
};

} // namespace

class TestForm1Sip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageGoesThroughTheAccount();
    void wrongPasswordIsShown();
    void callGoingOnIsHungUpAtTheEnd_data();
    void callGoingOnIsHungUpAtTheEnd();

private:
    void writeAccount(const QString &name, const QString &user, const QString &password,
                      int registrarPort = kRegistrarPort);

    QTemporaryDir folder_;
    std::unique_ptr<PeerProcess> registrar_;
};

void TestForm1Sip::writeAccount(const QString &name, const QString &user, const QString &password,
                                int registrarPort)
{
    const std::filesystem::path folder = folder_.path().toStdString();
    const std::filesystem::path secret = folder / (name.toStdString() + ".password");
    std::ofstream(secret) << password.toStdString() << "\n";
    std::filesystem::permissions(
        secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(folder / (name.toStdString() + ".conf"))
        << "registrar = 127.0.0.1:" << registrarPort << "\nuser = " << user.toStdString()
        << "\ndomain = pipirun.test\npassword-file = " << secret.filename().string() << "\n";
}

void TestForm1Sip::initTestCase()
{
    if (!gSkipReason.isEmpty()) {
        QSKIP(qPrintable(gSkipReason));
    }
    qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8());
    writeAccount(u"pager"_s, u"2000"_s, u"pager-secret"_s);
    const std::string folder = folder_.path().toStdString();
    std::filesystem::create_directory(folder + "/run");
    registrar_ = std::make_unique<PeerProcess>(
        std::vector<std::string> {
            "kamailio", "-f", PIPIRUN_REGISTRAR_CONFIG, "-DD", "-E", "-m", "64", "-M", "8", "-L",
            "/usr/lib/x86_64-linux-gnu/kamailio/modules", "-Y", folder + "/run" },
        folder + "/kamailio.log");
    QVERIFY2(pipirun::testsupport::waitForUdpListener(kRegistrarPort, std::chrono::seconds(20)),
             registrar_->output().c_str());
}

void TestForm1Sip::messageGoesThroughTheAccount()
{
    writeAccount(u"office"_s, u"alice"_s, u"alice-secret"_s);
    QSettings(u"Pipirun"_s, u"sip"_s).setValue(u"account"_s, folder_.filePath(u"office.conf"_s));
    const std::string folder = folder_.path().toStdString();
    PeerProcess pager({ PIPIRUN_DECODE_PATH, "--sip-account", folder + "/pager.conf", "--once" },
                      folder + "/pager.log");
    QTRY_VERIFY_WITH_TIMEOUT(pager.output().find("answering calls") != std::string::npos, 20000);

    Form1 window;
    window.show();
    QSignalSpy registration(window.findChild<SipCaller *>(), &SipCaller::registrationAnswered);
    window.findChild<QLineEdit *>(u"Text3"_s)->setText(u"2000"_s);
    window.findChild<QPlainTextEdit *>(u"Text4"_s)->setPlainText(u"0312345678*2*2111213##"_s);
    window.findChild<QPushButton *>(u"Command3"_s)->click();
    QVERIFY(window.isDialing());
    // One call at a time: while it lasts, neither button starts another.
    QVERIFY(!window.findChild<QPushButton *>(u"Command2"_s)->isEnabled());
    QVERIFY(!window.findChild<QPushButton *>(u"Command3"_s)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isDialing(), 30000);
    // Enabled again once the call's end reaches the window.
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton *>(u"Command3"_s)->isEnabled(), 10000);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(pager.wait(std::chrono::seconds(30)), 0);
    QVERIFY2(pager.output().find("0312345678\nｱｲｳ\n") != std::string::npos, pager.output().c_str());
    QCOMPARE(registration.count(), 1);
    QCOMPARE(registration.first().first().toInt(), 200);
}

void TestForm1Sip::wrongPasswordIsShown()
{
    writeAccount(u"wrong"_s, u"alice"_s, u"not-the-password"_s);
    QSettings(u"Pipirun"_s, u"sip"_s).setValue(u"account"_s, folder_.filePath(u"wrong.conf"_s));
    Form1 window;
    window.show();
    QSignalSpy registration(window.findChild<SipCaller *>(), &SipCaller::registrationAnswered);
    window.findChild<QLineEdit *>(u"Text3"_s)->setText(u"2000"_s);
    window.findChild<QPlainTextEdit *>(u"Text4"_s)->setPlainText(u"1##"_s);
    const NoticeAnswerer notice;
    window.findChild<QPushButton *>(u"Command2"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!notice.text().isEmpty(), 30000);
    QVERIFY2(notice.text().contains(u"wrong user name or password"_s), qPrintable(notice.text()));
    QVERIFY(!window.isDialing());
    QCOMPARE(registration.count(), 1);
    QCOMPARE(registration.first().first().toInt(), 401);
}

void TestForm1Sip::callGoingOnIsHungUpAtTheEnd_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("request");
    QTest::newRow("ringing") << kRinging << u"CANCEL"_s;
    QTest::newRow("answered") << kAnswered << u"BYE"_s;
}

// What the program does once 終わり, Esc or the close box has ended its event loop, with the
// peer ringing or in the call.
void TestForm1Sip::callGoingOnIsHungUpAtTheEnd()
{
    QFETCH(QString, answer);
    QFETCH(QString, request);
    const QDir folder(folder_.filePath(QString::fromLatin1(QTest::currentDataTag())));
    QVERIFY(folder.mkpath(u"."_s));
    const QString scenario = folder.filePath(u"callee.xml"_s);
    {
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(callee(answer, request, folder).toUtf8());
    }
    // Two calls in SIPp's count: the registration and the INVITE.
    PeerProcess sipp({ "sipp", "-sf", scenario.toStdString(), "-i", "127.0.0.1", "-mi", "127.0.0.1",
                       "-p", std::to_string(kSippPort), "-m", "2", "-nostdin", "-timeout", "30",
                       "-trace_err", "-error_file",
                       folder.filePath(u"sipp-errors.log"_s).toStdString() },
                     folder.filePath(u"sipp.log"_s).toStdString());
    QVERIFY2(pipirun::testsupport::waitForUdpListener(kSippPort, std::chrono::seconds(10)),
             sipp.output().c_str());
    writeAccount(u"sipp"_s, u"alice"_s, u"alice-secret"_s, kSippPort);
    QSettings(u"Pipirun"_s, u"sip"_s).setValue(u"account"_s, folder_.filePath(u"sipp.conf"_s));

    Form1 window;
    window.show();
    window.findChild<QLineEdit *>(u"Text3"_s)->setText(u"2000"_s);
    // A key, then 30 s of waits: only the hang-up ends the call.
    window.findChild<QPlainTextEdit *>(u"Text4"_s)->setPlainText(u"1$$$$$$"_s);
    // A call that fails says why in a notice, which would hold up the test's loop.
    const NoticeAnswerer notice;
    window.findChild<QPushButton *>(u"Command3"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(folder.exists(u"reached"_s) || !notice.text().isEmpty(), 20000);
    // Still going on a moment later, not ended on its own (a peer sending no sound).
    QTest::qWait(500);
    QVERIFY2(notice.text().isEmpty(), qPrintable(notice.text()));
    QVERIFY(window.isDialing());
    QVERIFY(window.hangUp());
    QVERIFY(!window.isDialing());
    // SIPp makes its files once it has answered: shortly after.
    QTRY_VERIFY2_WITH_TIMEOUT(folder.exists(u"hungUp"_s), qPrintable(request + u" not received"_s),
                              10000);
    QTRY_VERIFY_WITH_TIMEOUT(folder.exists(u"unregistered"_s), 10000);
    QCOMPARE(sipp.wait(std::chrono::seconds(30)), 0);
}

} // namespace pipirun

int main(int argc, char **argv)
{
    pipirun::gSkipReason = QString::fromStdString(pipirun::testsupport::enterPrivateNetwork());
    QApplication app(argc, argv);
    pipirun::TestForm1Sip test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form1sip.moc"
