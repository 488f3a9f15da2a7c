// How soon a message is on the pager's display after its last tone has played
// in the sound server's sink, with the window listening on the sink's monitor.

#include "historymodel.h"
#include "pagerwindow.h"

#include <benchmark/benchmark.h>
#include <chimo32.h>
#include <toneclips.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kMessage = "*2*2 11 12 13 ##";

double millisecondsOf(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Chimora returns once the last sample has been heard; the last clip ends in
// near silence after its tone.
const Clock::duration kToneTail = std::chrono::microseconds(
    (chimo32::kClipFrames - chimo32::kToneFrames) * 1'000'000 / chimo32::kSampleRateHz);
const Clock::duration kClip
    = std::chrono::microseconds(chimo32::kClipFrames * 1'000'000 / chimo32::kSampleRateHz);

void BM_MessageShownAfterLastTone(benchmark::State &state)
{
    PagerWindow window;
    window.findChild<QCheckBox *>(QStringLiteral("muteCheck"))->setChecked(true);
    window.show();
    window.startListening();
    // The capture opens and settles before the first measurement.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    if (!window.isListening()) {
        state.SkipWithError("the window cannot listen");
        return;
    }

    double totalFromEnd = 0;
    double worstFromEnd = -1e9;
    for (auto _ : state) {
        window.history()->clear();
        Clock::time_point shown {};
        QEventLoop loop;
        const auto connection = QObject::connect(&window, &PagerWindow::pageShown, &loop, [&] {
            shown = Clock::now();
            loop.quit();
        });
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        Clock::time_point played {};
        int result = 0;
        std::thread player([&] {
            result = Chimora(kMessage);
            played = Clock::now();
        });
        loop.exec();
        player.join();
        QObject::disconnect(connection);
        if (result != 1 || shown == Clock::time_point {}) {
            state.SkipWithError(result != 1 ? "Chimora failed" : "no message was shown");
            break;
        }
        // From the start of the last tone, which is never after the message is shown.
        const Clock::time_point toneEnd = played - kToneTail;
        const Clock::time_point toneStart = played - kClip;
        state.SetIterationTime(std::chrono::duration<double>(shown - toneStart).count());
        const double fromEnd = millisecondsOf(shown - toneEnd);
        totalFromEnd += fromEnd;
        worstFromEnd = std::max(worstFromEnd, fromEnd);
    }
    state.counters["from_tone_end_ms"] = totalFromEnd / std::max<double>(1, state.iterations());
    state.counters["from_tone_end_worst_ms"] = worstFromEnd;
}

BENCHMARK(BM_MessageShownAfterLastTone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
