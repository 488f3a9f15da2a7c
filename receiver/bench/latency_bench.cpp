// Live latency: from a tone in the sound server's sink to its digit printed by
// `pipirun-decode --listen --digits`. A recorder on the sink's monitor, at 10 ms latency, stands
// for the sink: it timestamps where each tone starts and ends.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

// Measures how long after each tone on the monitor the decoder prints its digit. Two child
// processes run side by side, the recorder and the decoder, each with a reader thread that stamps
// every chunk of output on the same steady clock. Recorder samples pass through a level gate that
// turns them into start and end times, while decoder bytes become print times. Both children must
// be stopped and their threads joined before the two lists are paired by index, which is valid
// only when both hold exactly the dialled count.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Must equal the rate passed to parec below, since sample times are worked out by dividing by it.
constexpr int kRecordingRateHz = 22050;
constexpr int kToneThreshold = 3000;
// A tone has ended when the monitor stays quiet this long.
constexpr int kQuietFrames = kRecordingRateHz / 50;
// Ten digits a second apart, so that each is measured on its own.
constexpr const char *kDial = "1@2@3@4@5@6@7@8@9@0";
// Must follow kDial: a run with any other number of tones or digits is rejected.
constexpr std::size_t kDialTones = 10;
// From the end of a tone; the receiver reports during the tone, so a latency below zero is
// the normal case.
constexpr double kGoalMilliseconds = 100;

// A program whose standard output is read, as it comes, on a thread of its own.
class ReadChild
{
public:
    using ChunkHandler
        = std::function<void(const char *bytes, std::size_t size, Clock::time_point)>;

    // The handler runs on the reader thread, so whatever it captures by reference must outlive
    // this object and be guarded if used elsewhere meanwhile.
    ReadChild(const std::vector<std::string> &arguments, ChunkHandler onChunk)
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
        std::vector<char *> argv;
        for (const std::string &argument : arguments) {
            argv.push_back(const_cast<char *>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end has to go, or read() would never see end of file
        // after the child exits and the join in the destructor would hang.
        close(fds[1]);
        if (error != 0) {
            // A throwing constructor gets no destructor call, so the read end is closed here.
            close(fds[0]);
            throw std::runtime_error("cannot start " + arguments[0]);
        }
        reader_ = std::thread([fd = fds[0], onChunk = std::move(onChunk)] {
            char buffer[4096];
            ssize_t count;
            while ((count = read(fd, buffer, sizeof buffer)) > 0) {
                onChunk(buffer, static_cast<std::size_t>(count), Clock::now());
            }
            close(fd);
        });
    }

    // Waits for the child first, then joins: the thread drains what is left in the pipe and stops
    // at end of file.
    ~ReadChild()
    {
        kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
};

// Where each tone starts and ends on the monitor, in the benchmark's clock.
class ToneClock
{
public:
    // A read may split a sample, so an odd byte waits in pending_ for the next chunk: 4095 bytes
    // give 2047 samples and leave one byte over. In a chunk of 441 samples the first is dated 440
    // / 22050 s, about 20 ms, before arrival.
    void onChunk(const char *bytes, std::size_t size, Clock::time_point arrival)
    {
        const std::lock_guard lock(mutex_);
        pending_.append(bytes, size);
        const std::size_t frames = pending_.size() / 2;
        for (std::size_t i = 0; i < frames; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, pending_.data() + 2 * i, 2);
            // The last sample of the chunk arrived now; earlier ones one frame apart before it.
            const auto at = arrival
                - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    (frames - 1 - i) / double(kRecordingRateHz)));
            onSample(sample, at);
        }
        pending_.erase(0, frames * 2);
    }

    std::vector<std::pair<Clock::time_point, Clock::time_point>> tones() const
    {
        const std::lock_guard lock(mutex_);
        return tones_;
    }

private:
    // A wave falls below the threshold in every cycle, so only 441 quiet samples in a row (20 ms)
    // close a tone. Its end is the last loud sample, not the moment of closing, so this wait adds
    // nothing to the measured end.
    void onSample(std::int16_t sample, Clock::time_point at)
    {
        if (std::abs(sample) >= kToneThreshold) {
            if (!inTone_) {
                inTone_ = true;
                start_ = at;
            }
            lastLoud_ = at;
            quiet_ = 0;
        } else if (inTone_ && ++quiet_ >= kQuietFrames) {
            inTone_ = false;
            tones_.emplace_back(start_, lastLoud_);
        }
    }

    mutable std::mutex mutex_;
    std::string pending_;
    bool inTone_ = false;
    int quiet_ = 0;
    Clock::time_point start_;
    Clock::time_point lastLoud_;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> tones_;
};

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Needs at least one value; for an even count it takes the upper middle one, the sixth smallest of
// ten.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ListenLatency(benchmark::State &state)
{
    std::vector<double> fromEnd;
    std::vector<double> fromStart;
    for (auto _ : state) {
        // Declared outside the inner block so that they outlive both reader threads, which write
        // to them.
        ToneClock tones;
        std::mutex digitsMutex;
        std::vector<Clock::time_point> printed;
        {
            ReadChild recorder({ "parec", "-d", "cap.monitor", "--latency-msec=10",
                                 "--format=s16le", "--rate=22050", "--channels=1" },
                               [&tones](const char *b, std::size_t n, Clock::time_point t) {
                                   tones.onChunk(b, n, t);
                               });
            ReadChild decoder({ PIPIRUN_DECODE_PATH, "--listen", "--digits" },
                              [&](const char *b, std::size_t n, Clock::time_point t) {
                                  const std::lock_guard lock(digitsMutex);
                                  for (std::size_t i = 0; i < n; ++i) {
                                      if (b[i] != '\n') {
                                          // Digits that arrive in one chunk share its time.
                                          printed.push_back(t);
                                      }
                                  }
                              });
            // Gives both children time to start listening before the first tone.
            std::this_thread::sleep_for(1s);
            const std::string command = std::string(CHIMORA_PATH) + " '" + kDial + "'";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("chimora failed");
                return;
            }
            // Leaves time for the last tone's closing quiet and for its digit to be printed.
            std::this_thread::sleep_for(500ms);
        }
        const auto heard = tones.tones();
        if (heard.size() != kDialTones || printed.size() != kDialTones) {
            state.SkipWithError(("monitor saw " + std::to_string(heard.size())
                                 + " tones, decoder printed " + std::to_string(printed.size())
                                 + " digits")
                                    .c_str());
            return;
        }
        for (std::size_t i = 0; i < kDialTones; ++i) {
            // A digit printed 60 ms into a 100 ms tone counts as -40 ms from the end and 60 ms
            // from the start.
            fromEnd.push_back(milliseconds(printed[i] - heard[i].second));
            fromStart.push_back(milliseconds(printed[i] - heard[i].first));
        }
    }
    state.counters["goal_ms"] = kGoalMilliseconds;
    state.counters["from_tone_end_median_ms"] = median(fromEnd);
    state.counters["from_tone_end_max_ms"] = *std::max_element(fromEnd.begin(), fromEnd.end());
    state.counters["from_tone_start_median_ms"] = median(fromStart);
    state.counters["from_tone_start_max_ms"]
        = *std::max_element(fromStart.begin(), fromStart.end());
}
// One iteration already yields ten latencies; real time is used because the work is done in other
// processes.
BENCHMARK(BM_ListenLatency)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
