// The pager through real sound: the tone library plays into the private
// server's null sink, and the window listens on the sink's monitor.
#include "historyfiles.h"
#include "historymodel.h"
#include "levelmeter.h"
#include "pagerdisplay.h"
#include "pagerwindow.h"

#include <chimo32.h>
#include <pipirun/encoder.h>
#include <soundtesting.h>

#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <complex>
#include <numbers>
#include <thread>

namespace pipirun {

using namespace Qt::StringLiterals;

namespace {

constexpr double kChimeHighHz = 2637.0;
constexpr double kChimeLowHz = 2093.0;
constexpr std::size_t kWindowFrames = pipirun::testsupport::kRecordingRateHz * 40 / 1000;

// The amplitude of the `frequencyHz` component of `samples`.
double amplitudeAt(std::span<const int16_t> samples, double frequencyHz)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * frequencyHz * static_cast<double>(i)
            / pipirun::testsupport::kRecordingRateHz;
        sum += static_cast<double>(samples[i]) * std::polar(1.0, -phase);
    }
    return 2.0 * std::abs(sum) / static_cast<double>(samples.size());
}

// The strongest `frequencyHz` in any 40 ms of `samples`.
double strongest(std::span<const int16_t> samples, double frequencyHz)
{
    double best = 0.0;
    for (std::size_t at = 0; at + kWindowFrames <= samples.size(); at += kWindowFrames / 2) {
        best = std::max(best, amplitudeAt(samples.subspan(at, kWindowFrames), frequencyHz));
    }
    return best;
}

std::string digitsOf(std::u16string_view message)
{
    return pipirun::convertMessage(message, {}).value();
}

} // namespace

class TestPagerSound : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numberAndMessageArriveWithAChime();
    void mutedPagerStaysSilent();
    void numberLeftWaitingIsAPageOfItsOwn();
    void pagesInARowKeepEveryDigit_data();
    void pagesInARowKeepEveryDigit();

private:
    void openWindow();
    // Plays `dials` one after another, as separate calls, while the window listens.
    void playAndRecord(const std::vector<std::string> &dials, int expectedPages,
                       std::vector<int16_t> &recording);

    std::unique_ptr<PagerWindow> window_;
    QTimer levelWatch_;
    float loudest_ = 0; // the meter's highest level while playing
};

void TestPagerSound::init()
{
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    removeHistoryFiles();
    openWindow();
}

void TestPagerSound::openWindow()
{
    window_ = std::make_unique<PagerWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(window_->isListening(), 10000);
}

void TestPagerSound::cleanup()
{
    window_.reset();
}

void TestPagerSound::playAndRecord(const std::vector<std::string> &dials, int expectedPages,
                                   std::vector<int16_t> &recording)
{
    pipirun::testsupport::MonitorRecorder recorder;
    loudest_ = 0;
    auto *meter = window_->findChild<LevelMeter *>();
    const auto watch = connect(&levelWatch_, &QTimer::timeout, this,
                               [this, meter] { loudest_ = std::max(loudest_, meter->level()); });
    levelWatch_.start(10);
    int played = 0;
    std::thread player([&] {
        for (const std::string &dial : dials) {
            played += Chimora(dial.c_str());
        }
    });
    // The player always ends: no test step returns before it is joined.
    const bool arrived
        = QTest::qWaitFor([&] { return window_->history()->rowCount() >= expectedPages; }, 20000);
    player.join();
    // Long enough for the chime to wait for quiet and play whole after the last tone.
    QTest::qWait(1200);
    recording = recorder.stop();
    levelWatch_.stop();
    disconnect(watch);
    QCOMPARE(played, static_cast<int>(dials.size()));
    QVERIFY(arrived);
    QCOMPARE(window_->history()->rowCount(), expectedPages);
}

void TestPagerSound::numberAndMessageArriveWithAChime()
{
    const std::string message = digitsOf(u"ｶﾞｯｺｳ");
    std::vector<int16_t> recording;
    playAndRecord({ "0312345678", message }, 1, recording);
    if (QTest::currentTestFailed()) {
        return;
    }

    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), 1);
    QCOMPARE(history->entry(0).number, u"0312345678"_s);
    // The small kana comes back in its large form, as a pager shows it.
    QCOMPARE(history->entry(0).text, u"ｶﾞﾂｺｳ"_s);
    QCOMPARE(history->entry(0).digits, u"*2*2 21 04 43 25 13 ##"_s);
    auto *display = window_->findChild<PagerDisplay *>();
    QCOMPARE(display->message(), u"ｶﾞﾂｺｳ"_s);
    QCOMPARE(display->number(), u"0312345678"_s);

    // The chime sounds on the same sink, and it is no touch tone.
    QCOMPARE(pipirun::testsupport::decodeDtmf(recording), "0312345678*2*22104432513##");
    const double high = strongest(recording, kChimeHighHz);
    const double low = strongest(recording, kChimeLowHz);
    QVERIFY2(high > 3000.0 && low > 3000.0, qPrintable(u"chime %1 and %2"_s.arg(high).arg(low)));
    // The meter showed the tones as they were heard: loud enough to be received.
    QVERIFY2(pipirun::LevelScale::zone(loudest_) != pipirun::LevelZone::TooQuiet,
             qPrintable(QString::number(loudest_)));
    // Hearing its own chime adds nothing.
    QCOMPARE(display->digits(), u"*2*2 21 04 43 25 13 ##"_s);
}

void TestPagerSound::mutedPagerStaysSilent()
{
    window_->findChild<QCheckBox *>(u"muteCheck"_s)->click();
    std::vector<int16_t> recording;
    playAndRecord({ digitsOf(u"ﾏﾀﾈ") }, 1, recording);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(window_->history()->entry(0).text, u"ﾏﾀﾈ"_s);
    QVERIFY(strongest(recording, kChimeHighHz) < 500.0);
    QVERIFY(strongest(recording, kChimeLowHz) < 500.0);
}

void TestPagerSound::numberLeftWaitingIsAPageOfItsOwn()
{
    // A pager centre waits 10 s; 2 s here, still far beyond the gap between two tones.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"pages/digitTimeoutSeconds"_s, 2);
    window_.reset();
    openWindow();
    // Quiet, so that no chime falls in the silence of this test.
    window_->findChild<QCheckBox *>(u"muteCheck"_s)->click();
    std::vector<int16_t> recording;
    // "@" is a second of silence.
    playAndRecord({ "0312345@@@", "0398765432" + digitsOf(u"ﾏﾀﾈ") }, 2, recording);
    if (QTest::currentTestFailed()) {
        return;
    }
    const HistoryModel *history = window_->history();
    QCOMPARE(history->entry(0).number, u"0312345"_s);
    QCOMPARE(history->entry(0).text, QString());
    QCOMPARE(history->entry(1).number, u"0398765432"_s);
    QCOMPARE(history->entry(1).text, u"ﾏﾀﾈ"_s);
    QVERIFY(!window_->findChild<PagerDisplay *>()->digitsWaiting());
}

void TestPagerSound::pagesInARowKeepEveryDigit_data()
{
    QTest::addColumn<std::vector<std::string>>("dials");
    const std::string first = "0312345678" + digitsOf(u"ｲﾁ");
    const std::string second = "0312345679" + digitsOf(u"ﾆ");
    // The second page's number follows the first page's "##" at once.
    QTest::newRow("back to back") << std::vector<std::string> { first + second };
    // A second of quiet: the chime may sound, and the next page's first tone ends it.
    QTest::newRow("a second apart") << std::vector<std::string> { first + "@" + second };
    QTest::newRow("two calls") << std::vector<std::string> { first, second };
}

// With the chime on, the next page loses no digit to it.
void TestPagerSound::pagesInARowKeepEveryDigit()
{
    QFETCH(std::vector<std::string>, dials);
    std::vector<int16_t> recording;
    playAndRecord(dials, 2, recording);
    if (QTest::currentTestFailed()) {
        return;
    }
    const HistoryModel *history = window_->history();
    QCOMPARE(history->entry(0).number, u"0312345678"_s);
    QCOMPARE(history->entry(0).text, u"ｲﾁ"_s);
    QCOMPARE(history->entry(1).number, u"0312345679"_s);
    QCOMPARE(history->entry(1).text, u"ﾆ"_s);
    // The chime still greets the pages.
    QVERIFY(strongest(recording, kChimeHighHz) > 3000.0);
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestPagerSound)
#include "tst_pagersound.moc"
