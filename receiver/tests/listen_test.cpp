// Live capture through the private sound server: what Chimora plays into the null sink is
// captured from its monitor, the default source.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pipirun/capture.h>
#include <pipirun/sound/capturedevices.h>

#include "soundtesting.h"

namespace pipirun {
namespace {

using namespace std::chrono_literals;
using testsupport::ProcessResult;
using testsupport::runProcess;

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

struct Listened
{
    ProcessResult decoder;
    // What multimon-ng hears in a recording of the sink's monitor made at the same time: when
    // the decoder and it disagree with the dial string alike, the sound itself was damaged on
    // its way to the sink.
    std::string sinkDigits;
};

// The tones Chimora plays for `dial`: its digits, * and #, in order.
std::string tonesOf(const std::string &dial)
{
    std::string tones;
    for (const char c : dial) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            tones += c;
        }
    }
    return tones;
}

// A loaded machine now and then drops a few milliseconds inside a tone on its way to the
// null sink, which any receiver then hears as two tones. Such a run says nothing of the
// decoder, so it is played again, a few times at most; a path that stays damaged fails.
constexpr int kAttemptsAtAnUndamagedSink = 3;

// Runs pipirun-decode with `arguments` while `dial` is played.
Listened listenWhilePlaying(const std::vector<std::string> &arguments, const std::string &dial)
{
    Listened listened;
    for (int attempt = 0; attempt < kAttemptsAtAnUndamagedSink; ++attempt) {
        testsupport::MonitorRecorder recorder;
        std::thread listener([&] { listened.decoder = runProcess(arguments); });
        std::this_thread::sleep_for(kListenerStartUp);
        play(dial);
        listener.join();
        listened.sinkDigits = testsupport::decodeDtmf(recorder.stop());
        if (listened.sinkDigits == tonesOf(dial)) {
            break;
        }
        std::cerr << "the sink's monitor heard " << listened.sinkDigits << " for " << tonesOf(dial)
                  << "; playing again\n";
    }
    return listened;
}

TEST(ListenTest, MessageBackThroughRealSound)
{
    const std::string message = encode("ｶﾞｯｺｳ ABC-123!");
    const std::string dial = std::string(kNumber) + message;
    const Listened listened
        = listenWhilePlaying({ "timeout", "30", PIPIRUN_DECODE_PATH, "--listen", "--once" }, dial);
    const ProcessResult &result = listened.decoder;
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, std::string(kNumber) + "\nｶﾞﾂｺｳ ABCｰ123!\n")
        << "the sink's monitor: " << listened.sinkDigits;
    // The digits as they arrived, for a person watching, each segment on a line of its own.
    std::string keyed = message;
    std::erase(keyed, ' ');
    EXPECT_EQ(result.standardError, std::string(kNumber) + "\n" + keyed + "\n")
        << "the sink's monitor: " << listened.sinkDigits;
}

TEST(ListenTest, DigitsAsHeard)
{
    const Listened listened = listenWhilePlaying({ "timeout", "--preserve-status", "-s", "INT", "5",
                                                   PIPIRUN_DECODE_PATH, "--listen", "--digits" },
                                                 "1199#*00ABCD");
    EXPECT_EQ(listened.decoder.exitCode, 0) << listened.decoder.standardError;
    // A to D are no dial characters.
    EXPECT_EQ(listened.decoder.standardOutput, "1199#*00\n")
        << "the sink's monitor: " << listened.sinkDigits;
}

TEST(ListenTest, InterruptPrintsWhatWasHeardSoFar)
{
    // No terminator: the message is still open when SIGINT comes.
    const Listened interrupted = listenWhilePlaying(
        { "timeout", "--preserve-status", "-s", "INT", "4", PIPIRUN_DECODE_PATH, "--listen" },
        "0312*2*2 11 12");
    EXPECT_EQ(interrupted.decoder.exitCode, 0) << interrupted.decoder.standardError;
    EXPECT_EQ(interrupted.decoder.standardOutput, "0312\nｱｲ\n")
        << "the sink's monitor: " << interrupted.sinkDigits;

    const ProcessResult terminated = runProcess(
        { "timeout", "--preserve-status", "-s", "TERM", "1", PIPIRUN_DECODE_PATH, "--listen" });
    EXPECT_EQ(terminated.exitCode, 1);
    EXPECT_EQ(terminated.standardOutput, "");
    EXPECT_NE(terminated.standardError.find("no touch tones heard"), std::string::npos)
        << terminated.standardError;
}

TEST(ListenTest, NumberLeftWaitingIsPrintedAfterTheInterDigitTimeOut)
{
    // "%@" is 11 s of silence, past the 10 s a pager centre waits for the next digit.
    const Listened listened = listenWhilePlaying(
        { "timeout", "--preserve-status", "-s", "INT", "16", PIPIRUN_DECODE_PATH, "--listen" },
        "0312345%@117##");
    EXPECT_EQ(listened.decoder.exitCode, 0) << listened.decoder.standardError;
    EXPECT_EQ(listened.decoder.standardOutput, "0312345\n117\n")
        << "the sink's monitor: " << listened.sinkDigits;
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
    testsupport::MonitorRecorder recorder;
    LiveReceiver receiver("default", handlers);
    receiver.start();
    EXPECT_TRUE(receiver.isRunning());
    std::this_thread::sleep_for(kListenerStartUp);
    play("123");
    std::this_thread::sleep_for(500ms);
    receiver.stop();
    EXPECT_FALSE(receiver.isRunning());
    const std::vector<int16_t> recording = recorder.stop();

    const std::lock_guard lock(mutex);
    EXPECT_EQ(digits, "123") << "the sink's monitor: " << testsupport::decodeDtmf(recording);
    ASSERT_EQ(starts.size(), 3u);
    // The tones stand as far apart as in the sink, to within one of the detector's blocks. A
    // recording that splits a tone is no measure: under load the recorder too drops sound.
    const std::vector<testsupport::ToneBurst> tones = testsupport::findToneBursts(recording);
    if (tones.size() == starts.size()) {
        for (std::size_t i = 1; i < tones.size(); ++i) {
            const double apart = static_cast<double>(tones[i].begin - tones[i - 1].begin)
                / testsupport::kRecordingRateHz;
            EXPECT_NEAR(starts[i] - starts[i - 1], apart, 0.015) << "tone " << i;
        }
    } else {
        std::cout << "the recording holds " << tones.size() << " tones; spacing not checked\n";
    }
    EXPECT_GT(loudest, 0.5f);
    // About 20 a second over some 2 s.
    EXPECT_GT(levelReports.load(), 20);
    const int reportsWhenStopped = levelReports;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(levelReports.load(), reportsWhenStopped);
}

// The sink's monitor, as the server names it, is offered and hears what the sink plays.
TEST(ListenTest, ListedMonitorOfTheSinkHearsWhatItPlays)
{
    using Kind = sound::CaptureDevice::Kind;
    const std::vector<sound::CaptureDevice> devices = sound::listCaptureDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices.front().kind, Kind::Default);
    const auto monitors = std::count_if(devices.begin(), devices.end(), [](const auto &device) {
        return device.kind == Kind::Monitor;
    });
    const auto monitor = std::find_if(devices.begin(), devices.end(), [](const auto &device) {
        return device.kind == Kind::Monitor;
    });
    ASSERT_EQ(monitors, 1);
    EXPECT_NE(monitor->name.find("\"cap"), std::string::npos) << monitor->name;
    EXPECT_FALSE(monitor->description.empty());

    std::mutex mutex;
    std::condition_variable opened;
    bool listening = false;
    std::string digits;
    LiveReceiver::Handlers handlers;
    handlers.onDigit = [&](const HeardDigit &heard) {
        const std::lock_guard lock(mutex);
        digits += heard.digit;
    };
    handlers.onListening = [&] {
        const std::lock_guard lock(mutex);
        listening = true;
        opened.notify_one();
    };
    handlers.onError = [](const std::string &reason) { ADD_FAILURE() << reason; };
    handlers.onLost = [](const CaptureLoss &loss) { ADD_FAILURE() << loss.reason; };
    testsupport::MonitorRecorder recorder;
    LiveReceiver receiver(monitor->name, handlers);
    receiver.start();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(opened.wait_for(lock, 10s, [&] { return listening; }));
    }
    // The device as the stack's own route offers it, not through another plugin.
    const std::set<std::string> expectedPlugins { testsupport::alsaPluginOf(
        testsupport::soundStack()) };
    EXPECT_EQ(testsupport::loadedAlsaPlugins(), expectedPlugins) << monitor->name;
    play("456");
    std::this_thread::sleep_for(500ms);
    receiver.stop();
    const std::vector<int16_t> recording = recorder.stop();
    const std::lock_guard lock(mutex);
    EXPECT_EQ(digits, "456") << monitor->name
                             << "; the sink's monitor: " << testsupport::decodeDtmf(recording);
}

} // namespace
} // namespace pipirun
