// How soon a message is on the pager's display after its last tone has played
// in the sound server's sink, with the window listening on the sink's monitor.
// A recorder of its own on the monitor, at 10 ms latency, stands for the sink:
// it timestamps each piece of sound as it arrives, and so where the last tone
// of the "##" starts and ends.

#include "historymodel.h"
#include "pagerwindow.h"

#include <benchmark/benchmark.h>
#include <chimo32.h>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

extern char **environ;

namespace pipirun {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kMessage = "*2*2 11 12 13 ##";
constexpr int kRecordingRateHz = 22050;
constexpr int kToneThreshold = 3000;
// Tones of a dial string stand 40 ms apart; a gap this long splits them.
constexpr std::size_t kGapFrames = kRecordingRateHz * 10 / 1000;

double millisecondsOf(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

Clock::duration durationOf(std::size_t frames)
{
    return std::chrono::microseconds(static_cast<long long>(frames) * 1'000'000 / kRecordingRateHz);
}

struct LastTone
{
    Clock::time_point start;
    Clock::time_point end;
};

// parec on the default sink's monitor; each sample gets the time its piece arrived.
class TimedMonitorRecorder
{
public:
    TimedMonitorRecorder()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const char *argv[]
            = { "parec",          "-d",           "@DEFAULT_MONITOR@", "--latency-msec=10",
                "--format=s16le", "--rate=22050", "--channels=1",      nullptr };
        const int error = posix_spawnp(&pid_, "parec", &actions, nullptr,
                                       const_cast<char *const *>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (error != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start parec");
        }
        reader_ = std::thread([this, fd = fds[0]] { read(fd); });
    }

    ~TimedMonitorRecorder()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        reader_.join();
    }

    // Forgets what was recorded so far.
    void restart()
    {
        std::lock_guard lock(mutex_);
        loud_.clear();
    }

    // The last tone recorded since restart(), once it has ended.
    std::optional<LastTone> lastTone() const
    {
        std::lock_guard lock(mutex_);
        if (loud_.empty() || frames_ - loud_.back().frame < kGapFrames) {
            return std::nullopt;
        }
        std::size_t first = loud_.size() - 1;
        while (first > 0 && loud_[first].frame - loud_[first - 1].frame < kGapFrames) {
            --first;
        }
        return LastTone { loud_[first].time, loud_.back().time };
    }

private:
    struct LoudSample
    {
        std::size_t frame;
        Clock::time_point time; // when it would have been heard
    };

    void read(int fd)
    {
        std::vector<int16_t> block(kRecordingRateHz / 100);
        for (;;) {
            const ssize_t bytes = ::read(fd, block.data(), block.size() * sizeof(int16_t));
            if (bytes <= 0) {
                break;
            }
            const Clock::time_point arrived = Clock::now();
            const auto frames = static_cast<std::size_t>(bytes) / sizeof(int16_t);
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < frames; ++i) {
                if (std::abs(block[i]) >= kToneThreshold) {
                    loud_.push_back({ frames_ + i, arrived - durationOf(frames - 1 - i) });
                }
            }
            frames_ += frames;
        }
        close(fd);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<LoudSample> loud_;
    std::size_t frames_ = 0;
};

// Runs the event loop until `done` holds or `limit` has passed.
template<typename Condition>
void processEventsUntil(Condition done, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_MessageShownAfterLastTone(benchmark::State &state)
{
    TimedMonitorRecorder recorder;
    PagerWindow window;
    window.findChild<QCheckBox *>(QStringLiteral("muteCheck"))->setChecked(true);
    window.show();
    window.startListening();
    // The capture opens and settles before the first measurement.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(1000));
    if (!window.isListening()) {
        state.SkipWithError("the window cannot listen");
        return;
    }

    double totalFromEnd = 0;
    double worstFromEnd = -1e9;
    double totalAfterChimora = 0;
    for (auto _ : state) {
        window.history()->clear();
        recorder.restart();
        Clock::time_point shown {};
        const auto connection = QObject::connect(&window, &PagerWindow::pageShown, &window,
                                                 [&shown] { shown = Clock::now(); });
        Clock::time_point played {};
        int result = 0;
        std::thread player([&] {
            result = Chimora(kMessage);
            played = Clock::now();
        });
        processEventsUntil([&] { return shown != Clock::time_point {}; }, std::chrono::seconds(10));
        player.join();
        QObject::disconnect(connection);
        std::optional<LastTone> tone;
        processEventsUntil([&] { return (tone = recorder.lastTone()).has_value(); },
                           std::chrono::seconds(2));
        if (result != 1 || shown == Clock::time_point {} || !tone) {
            state.SkipWithError(result != 1 ? "Chimora failed"
                                    : !tone ? "the recorder heard no tone"
                                            : "no message was shown");
            break;
        }
        // From the start of the last tone, which is never after the message is shown.
        state.SetIterationTime(std::chrono::duration<double>(shown - tone->start).count());
        const double fromEnd = millisecondsOf(shown - tone->end);
        totalFromEnd += fromEnd;
        worstFromEnd = std::max(worstFromEnd, fromEnd);
        totalAfterChimora += millisecondsOf(played - tone->end);
    }
    const double iterations = std::max<double>(1, state.iterations());
    state.counters["from_tone_end_ms"] = totalFromEnd / iterations;
    state.counters["from_tone_end_worst_ms"] = worstFromEnd;
    state.counters["goal_ms"] = 150;
    // How long after the tone's end in the monitor Chimora's own call returns.
    state.counters["chimora_return_after_tone_end_ms"] = totalAfterChimora / iterations;
}

BENCHMARK(BM_MessageShownAfterLastTone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

} // namespace pipirun

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
