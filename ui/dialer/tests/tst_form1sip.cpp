// The dialer with a SIP account set up: メッセージ送信 calls the number through the registrar
// and sends the message's digits; a wrong password is shown. On loopback in a network
// namespace of the test's own, with kamailio as the registrar and pipirun-decode as the pager.
#include "form1.h"
#include "privatenetwork.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace pipirun {

using namespace Qt::StringLiterals;
using pipirun::testsupport::PeerProcess;

namespace {
QString gSkipReason;
}

class TestForm1Sip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageGoesThroughTheAccount();
    void wrongPasswordIsShown();

private:
    void writeAccount(const QString &name, const QString &user, const QString &password);

    QTemporaryDir folder_;
    std::unique_ptr<PeerProcess> registrar_;
};

void TestForm1Sip::writeAccount(const QString &name, const QString &user, const QString &password)
{
    const std::filesystem::path folder = folder_.path().toStdString();
    const std::filesystem::path secret = folder / (name.toStdString() + ".password");
    std::ofstream(secret) << password.toStdString() << "\n";
    std::filesystem::permissions(
        secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(folder / (name.toStdString() + ".conf"))
        << "registrar = 127.0.0.1:5060\nuser = " << user.toStdString()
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
    QVERIFY2(pipirun::testsupport::waitForUdpListener(5060, std::chrono::seconds(20)),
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
}

void TestForm1Sip::wrongPasswordIsShown()
{
    writeAccount(u"wrong"_s, u"alice"_s, u"not-the-password"_s);
    QSettings(u"Pipirun"_s, u"sip"_s).setValue(u"account"_s, folder_.filePath(u"wrong.conf"_s));
    Form1 window;
    window.show();
    window.findChild<QLineEdit *>(u"Text3"_s)->setText(u"2000"_s);
    window.findChild<QPlainTextEdit *>(u"Text4"_s)->setPlainText(u"1##"_s);
    // The notice is modal: it is read and answered from within its own loop.
    QString notice;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&notice] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            notice = box->text();
            box->accept();
        }
    });
    answerer.start(20);
    window.findChild<QPushButton *>(u"Command2"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!notice.isEmpty(), 30000);
    QVERIFY2(notice.contains(u"wrong user name or password"_s), qPrintable(notice));
    QVERIFY(!window.isDialing());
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
