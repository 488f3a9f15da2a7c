// The windows on Wayland, run by wayland-smoke.sh inside a headless weston.
#include "form1.h"
#include "frmabout.h"

#include <soundtesting.h>

#include <csignal>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace pipirun {

using namespace Qt::StringLiterals;

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowsAreLeftToTheCompositor();
    void dialogsHaveNoMinimiseOrMaximise();
    void refusedKeySoundsTheBell();
    void refusedKeysOnAStoppedServerLeaveTheWindowFree();
};

void TestWayland::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName().startsWith(u"wayland"_s),
             qPrintable(QGuiApplication::platformName()));
}

void TestWayland::windowsAreLeftToTheCompositor()
{
    // Elsewhere the window is centred as it is built.
    Form1 window;
    QCOMPARE(window.pos(), QPoint(0, 0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.geometry().topLeft(), QPoint(0, 0));
}

void TestWayland::dialogsHaveNoMinimiseOrMaximise()
{
    const Qt::WindowFlags frameButtons
        = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    Qt::WindowFlags aboutFlags;
    Qt::WindowFlags messageFlags;
    QString messageTitle;
    QTimer::singleShot(0, this, [&] {
        QWidget *about = QApplication::activeModalWidget();
        QVERIFY(about);
        QVERIFY(QTest::qWaitForWindowExposed(about));
        aboutFlags = about->windowFlags();
        about->close();
    });
    QTest::mouseClick(window.findChild<QPushButton *>(u"Command8"_s), Qt::LeftButton);

    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        messageFlags = box->windowFlags();
        messageTitle = box->windowTitle();
        box->accept();
    });
    // An empty message: the conversion's message box.
    QTest::mouseClick(window.findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);

    QVERIFY(aboutFlags & Qt::WindowCloseButtonHint);
    QVERIFY(!(aboutFlags & frameButtons));
    QCOMPARE(messageTitle, u"エラー"_s);
    QVERIFY(messageFlags & Qt::WindowCloseButtonHint);
    QVERIFY(!(messageFlags & frameButtons));
}

void TestWayland::refusedKeySoundsTheBell()
{
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *number = window.findChild<QLineEdit *>(u"Text3"_s);
    number->setFocus();

    pipirun::testsupport::MonitorRecorder recorder;
    QTest::keyClick(number, Qt::Key_A);
    QTest::qWait(1500); // the bell plays in the background
    const std::vector<int16_t> heard = recorder.stop();
    QCOMPARE(number->text(), QString());
    QVERIFY2(!pipirun::testsupport::findToneBursts(heard).empty(), "the bell was not heard");
}

// A sound server that has stopped answering holds the bell, not the window. Last: the server
// of its own is where the process's sound goes from here on.
void TestWayland::refusedKeysOnAStoppedServerLeaveTheWindowFree()
{
    pipirun::testsupport::PrivateSoundServer server;
    QVERIFY(server.isRunning());
    QVERIFY(server.signal(SIGSTOP));
    Form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *number = window.findChild<QLineEdit *>(u"Text3"_s);
    number->setFocus();

    QElapsedTimer typing;
    typing.start();
    QTest::keyClicks(number, u"ab1c"_s);
    // Each refused key held the window for the sound client's 30 s; a hang guard, not a measure.
    QVERIFY2(typing.elapsed() < 10000, qPrintable(QString::number(typing.elapsed())));
    QCOMPARE(number->text(), u"1"_s);
    QVERIFY(server.signal(SIGCONT));
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestWayland)
#include "tst_wayland.moc"
