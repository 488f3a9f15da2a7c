// Live capture through the private sound server: what Chimora plays into the null sink is
// captured from its monitor, the default source.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pipirun/capture.h>

#include "testsupport.h"

namespace pipirun {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::runProcess;

// Long enough for a capture stream to connect to the server.
constexpr auto kListenerStartUp = 1s;

constexpr const char *kNumber = "0312345678";

std::string encode(const std::string &message)
{
    const ProcessResult encoded = runProcess({ PIPIRUN_ENCODE_PATH, message });
    EXPECT_EQ(encoded.exitCode, 0) << encoded.standardError;
    std::string digits = encoded.standardOutput;
    while (!digits.empty() && digits.back() == '\n') {
        digits.pop_back();
    }
    return digits;
}

void play(const std::string &dial)
{
    const ProcessResult played = runProcess({ CHIMORA_PATH, dial });
    ASSERT_EQ(played.exitCode, 0) << played.standardError;
}

// Runs pipirun-decode with `arguments` while `dial` is played.
ProcessResult listenWhilePlaying(const std::vector<std::string> &arguments, const std::string &dial)
{
    ProcessResult listened;
    std::thread listener([&] { listened = runProcess(arguments); });
    std::this_thread::sleep_for(kListenerStartUp);
    play(dial);
    listener.join();
    return listened;
}

TEST(ListenTest, MessageBackThroughRealSound)
{
    const std::string dial = std::string(kNumber) + encode("ｶﾞｯｺｳ ABC-123!");
    const ProcessResult result
        = listenWhilePlaying({ "timeout", "30", PIPIRUN_DECODE_PATH, "--listen", "--once" }, dial);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, std::string(kNumber) + "\nｶﾞﾂｺｳ ABCｰ123!\n");
    // The digits as they arrived, for a person watching, a line broken after each segment.
    std::string progress = result.standardError;
    std::erase(progress, '\n');
    std::string keyed = dial;
    std::erase(keyed, ' ');
    EXPECT_EQ(progress, keyed);
}

TEST(ListenTest, DigitsAsHeard)
{
    const ProcessResult result
        = listenWhilePlaying({ "timeout", "--preserve-status", "-s", "INT", "5",
                               PIPIRUN_DECODE_PATH, "--listen", "--digits" },
                             "1199#*00ABCD");
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "1199#*00\n"); // A to D are no dial characters
}

TEST(ListenTest, InterruptPrintsWhatWasHeardSoFar)
{
    // No terminator: the message is still open when SIGINT comes.
    const ProcessResult interrupted = listenWhilePlaying(
        { "timeout", "--preserve-status", "-s", "INT", "4", PIPIRUN_DECODE_PATH, "--listen" },
        "0312*2*2 11 12");
    EXPECT_EQ(interrupted.exitCode, 0) << interrupted.standardError;
    EXPECT_EQ(interrupted.standardOutput, "0312\nｱｲ\n");

    const ProcessResult terminated = runProcess(
        { "timeout", "--preserve-status", "-s", "TERM", "1", PIPIRUN_DECODE_PATH, "--listen" });
    EXPECT_EQ(terminated.exitCode, 1);
    EXPECT_EQ(terminated.standardOutput, "");
    EXPECT_NE(terminated.standardError.find("no touch tones heard"), std::string::npos)
        << terminated.standardError;
}

TEST(ListenTest, LiveReceiverReportsDigitsLevelsAndStops)
{
    std::mutex mutex;
    std::string digits;
    std::vector<double> starts;
    float loudest = 0;
    std::atomic<int> levelReports = 0;
    LiveReceiver::Handlers handlers;
    handlers.onDigit = [&](const HeardDigit &heard) {
        const std::lock_guard lock(mutex);
        digits += heard.digit;
        starts.push_back(heard.startSeconds);
    };
    handlers.onLevel = [&](float level) {
        const std::lock_guard lock(mutex);
        loudest = std::max(loudest, level);
        ++levelReports;
    };
    handlers.onError = [](const std::string &reason) { ADD_FAILURE() << reason; };
    LiveReceiver receiver("default", handlers);
    receiver.start();
    EXPECT_TRUE(receiver.isRunning());
    std::this_thread::sleep_for(kListenerStartUp);
    play("123");
    std::this_thread::sleep_for(500ms);
    receiver.stop();
    EXPECT_FALSE(receiver.isRunning());

    const std::lock_guard lock(mutex);
    EXPECT_EQ(digits, "123");
    ASSERT_EQ(starts.size(), 3u);
    // The player keys one digit every 130 ms.
    EXPECT_NEAR(starts[1] - starts[0], 0.130, 0.015);
    EXPECT_NEAR(starts[2] - starts[1], 0.130, 0.015);
    EXPECT_GT(loudest, 0.5f);
    // About 20 a second over some 2 s.
    EXPECT_GT(levelReports.load(), 20);
    const int reportsWhenStopped = levelReports;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(levelReports.load(), reportsWhenStopped);
}

} // namespace
} // namespace pipirun
