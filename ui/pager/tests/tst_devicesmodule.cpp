// A devices module that is missing, of another version or not ours: the choice, listed on its
// worker thread or opened, holds the default device alone beside the one chosen, and the
// reason reaches standard error once. PIPIRUN_EXPECTED_CAUSE is what the loader names as the
// cause for the folder this program's library path leads to.
#include "devicechoice.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pipirun {

class TestDevicesModule : public QObject
{
    Q_OBJECT

private slots:
    void choiceHoldsTheDefaultDevice();
};

void TestDevicesModule::choiceHoldsTheDefaultDevice()
{
    const QRegularExpression reason(
        u"^pipirun-pager: 録音デバイスを一覧にする部品 pipirun-devices.so を読み込めません .*"_s
        + QRegularExpression::escape(QLatin1StringView(PIPIRUN_EXPECTED_CAUSE)));
    QTest::ignoreMessage(QtWarningMsg, reason);
    QTest::failOnWarning(reason);

    const QString gone = u"plughw:CARD=Gone,DEV=1"_s;
    DeviceChoice choice;
    choice.showChosen(gone, u"サウンドカード: Gone"_s);
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    // The chosen device keeps its place when it is not there now.
    QTRY_COMPARE(choice.count(), 2);
    QCOMPARE(choice.itemData(0).toString(), u"default"_s);
    QCOMPARE(choice.itemData(1).toString(), gone);
    QCOMPARE(choice.chosenDevice(), gone);

    choice.setCurrentIndex(0);
    choice.showPopup();
    QCOMPARE(choice.count(), 1);
    QCOMPARE(choice.chosenDevice(), u"default"_s);
    QCOMPARE(choice.currentText(), u"既定の録音デバイス"_s);
    choice.hidePopup();
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestDevicesModule)
#include "tst_devicesmodule.moc"
