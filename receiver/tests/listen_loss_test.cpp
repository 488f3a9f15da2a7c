// The sound server goes away or hangs while pipirun-decode listens: it must end with what it
// heard printed and a clear message, never hang.

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "soundtesting.h"

namespace pipirun {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ProcessResult;
using testing::runProcess;

struct LossCase
{
    const char *what;
    int signal;
    const char *reason;
    std::chrono::milliseconds bound; // generous; CTest's timeout catches a hang
};

class ListenLossTest : public ::testing::TestWithParam<LossCase>
{
};

TEST_P(ListenLossTest, EndsWithWhatWasHeard)
{
    testing::PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    ProcessResult listened;
    Clock::time_point endedAt;
    std::thread listener([&] {
        listened = runProcess({ "timeout", "90", PIPIRUN_DECODE_PATH, "--listen" });
        endedAt = Clock::now();
    });
    std::string sinkDigits;
    {
        testing::MonitorRecorder recorder;
        std::this_thread::sleep_for(1s);
        const ProcessResult played = runProcess({ CHIMORA_PATH, "12*2*2 11" });
        EXPECT_EQ(played.exitCode, 0) << played.standardError;
        // The recorder's tail gives the listener time for the last tone too.
        sinkDigits = testing::decodeDtmf(recorder.stop());
    }
    const Clock::time_point signalledAt = Clock::now();
    server.signal(GetParam().signal);
    listener.join();

    EXPECT_EQ(listened.exitCode, 3) << listened.standardError;
    // When the sink's own recording differs too, the sound was damaged before it reached it.
    EXPECT_EQ(listened.standardOutput, "12\nｱ\n") << "the sink's monitor: " << sinkDigits;
    EXPECT_NE(listened.standardError.find(GetParam().reason), std::string::npos)
        << listened.standardError;
    const auto afterSignal
        = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - signalledAt);
    std::cout << "ended " << afterSignal.count() << " ms after the server was " << GetParam().what
              << '\n';
    EXPECT_LT(afterSignal, GetParam().bound);
}

// A killed server is noticed through its connection at once; a stopped one when no sound
// has come for 3 s. Closing that stream would wait out the client library's own 30 s for
// the server's answer, which nothing waits for.
INSTANTIATE_TEST_SUITE_P(Servers, ListenLossTest,
                         ::testing::Values(LossCase { "Killed", SIGKILL, "failed", 3000ms },
                                           LossCase { "Stopped", SIGSTOP, "has given no sound",
                                                      6000ms }),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
} // namespace pipirun
