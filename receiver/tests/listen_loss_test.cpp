// The sound server goes away, hangs or restarts while pipirun-decode listens: it says so, opens
// the capture again by itself once the server is back, and hears what is played then.

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include <pipirun/sound/capturedevices.h>

#include "soundtesting.h"

namespace pipirun {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ProcessResult;
using testsupport::runProcess;

enum class Fault { Kill, Stop, Restart };

struct LossCase
{
    const char *what;
    Fault fault;
    const char *reason; // on standard error while the server is away
};

class ListenLossTest : public testing::TestWithParam<LossCase>
{
protected:
    // Waits, a bounded while, for `text` on the listener's standard error.
    bool waitForNote(const std::string &text)
    {
        for (auto end = Clock::now() + 40s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
            if (testsupport::readFile(errors_).find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    testsupport::TemporaryFolder folder_;
    const std::filesystem::path errors_ = folder_.path() / "errors";
};

TEST_P(ListenLossTest, ListensAgainOnceTheServerIsBack)
{
    const LossCase &c = GetParam();
    testsupport::PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    ProcessResult listened;
    std::thread listener([&] {
        listened = runProcess({ "sh", "-c", "exec timeout 60 \"$0\" --listen --once 2>\"$1\"",
                                PIPIRUN_DECODE_PATH, errors_.string() });
    });
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(runProcess({ CHIMORA_PATH, "12" }).exitCode, 0);
    std::this_thread::sleep_for(300ms);

    Clock::time_point backAt;
    switch (c.fault) {
    case Fault::Kill:
        server.signal(SIGKILL);
        EXPECT_TRUE(waitForNote("trying again"));
        EXPECT_TRUE(server.restart());
        break;
    case Fault::Stop:
        server.signal(SIGSTOP);
        EXPECT_TRUE(waitForNote("trying again"));
        server.signal(SIGCONT);
        break;
    case Fault::Restart:
        EXPECT_TRUE(server.restart());
        break;
    }
    backAt = Clock::now();
    const bool back = waitForNote("listening again");
    const auto reopened
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - backAt);
    std::cout << "listening again " << reopened.count() << " ms after the server was back ("
              << c.what << ")\n";
    std::string sinkDigits;
    if (back) {
        testsupport::MonitorRecorder recorder;
        EXPECT_EQ(runProcess({ CHIMORA_PATH, "*2*2 11 ##" }).exitCode, 0);
        sinkDigits = testsupport::decodeDtmf(recorder.stop());
    }
    listener.join();

    EXPECT_TRUE(back) << testsupport::readFile(errors_);
    EXPECT_EQ(listened.exitCode, 0) << testsupport::readFile(errors_);
    // When the sink's own recording differs too, the sound was damaged before it reached it.
    EXPECT_EQ(listened.standardOutput, "12\nｱ\n") << "the sink's monitor: " << sinkDigits;
    EXPECT_NE(testsupport::readFile(errors_).find(c.reason), std::string::npos)
        << testsupport::readFile(errors_);
}

// A killed server is noticed through its connection at once; a stopped one when no sound
// has come for the stall timeout; a restart ends the stream as a kill does, or stalls it.
INSTANTIATE_TEST_SUITE_P(Servers, ListenLossTest,
                         testing::Values(LossCase { "Killed", Fault::Kill, "録音が止まりました" },
                                         LossCase { "Stopped", Fault::Stop, "has given no sound" },
                                         LossCase { "Restarted", Fault::Restart,
                                                    "trying again in 0.5 s" }),
                         [](const auto &info) { return std::string(info.param.what); });

// A server stopped before listening starts holds the open for the client's own 30 s; Ctrl+C
// and SIGTERM end the listening at once all the same.
TEST(ListenOnAStoppedServerTest, SignalEndsItAtOnce)
{
    testsupport::PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    server.signal(SIGSTOP);
    for (const char *signal : { "INT", "TERM" }) {
        const Clock::time_point started = Clock::now();
        const ProcessResult listened = runProcess(
            { "sh", "-c", "timeout 60 \"$0\" --listen & sleep 0.3; kill -$1 $!; wait $!",
              PIPIRUN_DECODE_PATH, signal });
        const auto took = Clock::now() - started;
        EXPECT_EQ(listened.exitCode, 1) << signal << ": " << listened.standardError;
        // The open alone would give up 2.9 s after it began.
        EXPECT_LT(took, 2s) << signal;
    }
    server.signal(SIGCONT);
}

// The pager lists the devices as its list opens: a server that does not answer must not hold
// the window for the client's own 30 s.
TEST(ListenOnAStoppedServerTest, DeviceListDoesNotWaitForIt)
{
    testsupport::PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_GT(sound::listCaptureDevices().size(), 1u);
    ASSERT_TRUE(server.signal(SIGSTOP, testsupport::SoundProcess::PulseServer));
    const Clock::time_point started = Clock::now();
    const std::vector<sound::CaptureDevice> devices = sound::listCaptureDevices();
    const auto took = Clock::now() - started;
    server.signal(SIGCONT, testsupport::SoundProcess::PulseServer);
    EXPECT_LT(took, 5s);
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().kind, sound::CaptureDevice::Kind::Default);
}

} // namespace
} // namespace pipirun
