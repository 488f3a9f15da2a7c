// The level meter as drawn: the colour says what the receiver makes of the level, the mark
// stands where it starts to hear keys, and a held peak lets go by itself.
#include "levelmeter.h"

#include <QImage>
#include <QTest>

#include <cmath>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

// Compared exactly with a grabbed pixel, so a change of the meter's colours has to be made here
// too.
constexpr QColor kTooQuiet(0xe8, 0xb0, 0x20);
constexpr QColor kEnough(0x3c, 0xb0, 0x43);
constexpr QColor kClipping(0xd6, 0x26, 0x2b);

// From decibels to the linear peak that setLevel() takes: -10 gives about 0.316.
float peakAt(double dbfs)
{
    return static_cast<float>(std::pow(10.0, dbfs / 20));
}

} // namespace

class TestLevelMeter : public QObject
{
    Q_OBJECT

private slots:
    void colourTellsWhatTheReceiverHears_data();
    void colourTellsWhatTheReceiverHears();
    void markStandsWhereKeysAreHeard();
    void heldPeakLetsGoWithoutNewLevels();
};

void TestLevelMeter::colourTellsWhatTheReceiverHears_data()
{
    // Each row is a peak, the colour of the lit bar and the whole text for screen readers, so the
    // rounding of the level to whole decibels is checked along with the wording.
    QTest::addColumn<float>("peak");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("description");
    QTest::newRow("a third lit, nothing decoded")
        << peakAt(-40) << kTooQuiet << u"-40 dBFS、小さすぎて受信できません"_s;
    QTest::newRow("a normal tone") << peakAt(-12) << kEnough << u"-12 dBFS、受信できる大きさです"_s;
    QTest::newRow("just under full scale")
        << peakAt(-1) << kEnough << u"-1 dBFS、受信できる大きさです"_s;
    QTest::newRow("clipping") << 1.0f << kClipping << u"0 dBFS、音が割れています"_s;
}

void TestLevelMeter::colourTellsWhatTheReceiverHears()
{
    QFETCH(float, peak);
    QFETCH(QColor, colour);
    QFETCH(QString, description);
    LevelMeter meter;
    meter.resize(240, 12);
    meter.setLevel(peak);
    const QImage image = meter.grab().toImage();
    // Near the left end and at mid-height: even the quietest row, a third of 240 pixels, lights
    // the bar well past x = 5.
    QCOMPARE(image.pixelColor(5, 6), colour);
    QCOMPARE(meter.accessibleDescription(), description);
}

void TestLevelMeter::markStandsWhereKeysAreHeard()
{
    LevelMeter meter;
    meter.resize(240, 12);
    const QColor text = meter.palette().color(QPalette::WindowText);
    // No level has been set, so the mark is looked for on an unlit meter. The column is the mark's
    // share of the width, rounded down.
    const int mark = static_cast<int>(
        pipirun::LevelScale::shareOfDbfs(pipirun::LevelScale::enoughDbfs()) * meter.width());
    const QImage image = meter.grab().toImage();
    QCOMPARE(image.pixelColor(mark, 6), text);
    // Four pixels on, the text colour has to be gone: the mark is a thin line and not a filled
    // area.
    QVERIFY(image.pixelColor(mark + 4, 6) != text);
}

void TestLevelMeter::heldPeakLetsGoWithoutNewLevels()
{
    LevelMeter meter;
    meter.setLevel(peakAt(-10));
    meter.setLevel(0.0f); // listening stopped: no level comes after it
    QCOMPARE(meter.heldPeak(), peakAt(-10));
    // The wait runs the event loop, so the meter must release the peak from there; no further
    // setLevel() call helps it.
    QTRY_COMPARE_WITH_TIMEOUT(meter.heldPeak(), 0.0f, 10000);
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestLevelMeter)
#include "tst_levelmeter.moc"
