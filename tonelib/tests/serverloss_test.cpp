// The sound server fails before or during a call: stopped (hung), killed or
// restarted, in whole or in part. The call must end with 0 within the stall
// timeout of the fault, errno naming the cause, whatever the sound client
// does meanwhile, and never report tones that nobody heard.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "chimo32.h"
#include "soundtesting.h"

namespace {

using namespace std::chrono_literals;
using pipirun::testsupport::PrivateSoundServer;
using pipirun::testsupport::SoundProcess;
using Clock = std::chrono::steady_clock;

// The stall timeout, and room for a busy machine to schedule the call's return.
constexpr auto kFailureBound = 3s + 300ms;
// A test process plays in a few megabytes; an output that retries a dead
// device without end grows by gigabytes.
constexpr long kPeakMemoryBoundKiB = 256 * 1024;

long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

enum class Fault { Stop, Kill, Restart };

// What errno must say after the failed call.
enum class Cause {
    Stall, // nothing plays any more, and nothing says why
    Loss, // the connection or the device went away, or a new one is refused
};

// Strings: "123" lasts 0.39 s, "12345" 0.65 s; "1%1" waits 10 s between its tones.
struct FaultCase
{
    const char *name;
    const char *dial;
    Fault fault;
    SoundProcess process;
    std::optional<std::chrono::milliseconds> after; // from the start of the call; none: before it
    Cause cause;
};

const std::set<int> &errorsOf(Cause cause)
{
    static const std::set<int> stall { ETIMEDOUT };
    static const std::set<int> loss { EIO, EPIPE, ECONNREFUSED };
    return cause == Cause::Stall ? stall : loss;
}

class FaultTest : public testing::TestWithParam<FaultCase>
{
protected:
    // Which program the fault hits, when the stack has it and uses it to play.
    static bool appliesToStack(const FaultCase &c, const std::string &stack)
    {
        switch (c.process) {
        case SoundProcess::Daemon:
            return true;
        case SoundProcess::PulseServer:
            // pipewire-alsa plays around it; on PulseAudio it is the daemon itself.
            return stack == "pipewire-pulse";
        case SoundProcess::SessionManager:
            return stack.starts_with("pipewire");
        }
        return false;
    }

    static void inject(PrivateSoundServer &server, const FaultCase &c)
    {
        switch (c.fault) {
        case Fault::Stop:
            EXPECT_TRUE(server.signal(SIGSTOP, c.process));
            break;
        case Fault::Kill:
            EXPECT_TRUE(server.signal(SIGKILL, c.process));
            break;
        case Fault::Restart:
            EXPECT_TRUE(server.restart());
            break;
        }
    }
};

TEST_P(FaultTest, CallFailsWithinTheStallTimeoutOfTheFault)
{
    const FaultCase &c = GetParam();
    const std::string stack = pipirun::testsupport::soundStack();
    if (!appliesToStack(c, stack)) {
        GTEST_SKIP() << "not a part that " << stack << " plays through";
    }
    PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());

    Clock::time_point faultAt;
    if (!c.after) {
        faultAt = Clock::now();
        inject(server, c);
    }
    const auto start = Clock::now();
    std::thread saboteur([&] {
        if (c.after) {
            std::this_thread::sleep_until(start + *c.after);
            faultAt = Clock::now();
            inject(server, c);
        }
    });
    errno = 0;
    const int result = Chimora(c.dial);
    const int error = errno;
    const auto returnedAt = Clock::now();
    saboteur.join();

    const auto afterFault
        = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - faultAt);
    std::cout << "[ measured ] " << stack << ' ' << c.name << ": " << result << ", errno " << error
              << " (" << std::strerror(error) << "), " << afterFault.count()
              << " ms after the fault\n";
    EXPECT_EQ(result, 0);
    EXPECT_LT(afterFault, kFailureBound);
    EXPECT_TRUE(errorsOf(c.cause).contains(error)) << std::strerror(error);
    EXPECT_LT(peakMemoryKiB(), kPeakMemoryBoundKiB);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Values(
        FaultCase { "StoppedBeforeTheCall", "123", Fault::Stop, SoundProcess::Daemon, std::nullopt,
                    Cause::Stall },
        FaultCase { "StoppedAt20ms", "123", Fault::Stop, SoundProcess::Daemon, 20ms, Cause::Stall },
        FaultCase { "StoppedAt100ms", "123", Fault::Stop, SoundProcess::Daemon, 100ms,
                    Cause::Stall },
        FaultCase { "StoppedAt20msBeforeAPause", "1%1", Fault::Stop, SoundProcess::Daemon, 20ms,
                    Cause::Stall },
        FaultCase { "StoppedAt100msBeforeAPause", "1%1", Fault::Stop, SoundProcess::Daemon, 100ms,
                    Cause::Stall },
        FaultCase { "StoppedAt1sInAPause", "1%1", Fault::Stop, SoundProcess::Daemon, 1s,
                    Cause::Stall },
        FaultCase { "PulseServerStoppedAt1s", "1%1", Fault::Stop, SoundProcess::PulseServer, 1s,
                    Cause::Stall },
        FaultCase { "KilledAt20ms", "123", Fault::Kill, SoundProcess::Daemon, 20ms, Cause::Loss },
        FaultCase { "KilledAt1sInAPause", "1%1", Fault::Kill, SoundProcess::Daemon, 1s,
                    Cause::Loss },
        // During the fourth tone: the fifth and the end of the fourth are never heard.
        FaultCase { "KilledNearTheEnd", "12345", Fault::Kill, SoundProcess::Daemon, 450ms,
                    Cause::Loss },
        FaultCase { "PulseServerKilledAt1s", "1%1", Fault::Kill, SoundProcess::PulseServer, 1s,
                    Cause::Loss },
        FaultCase { "RestartedAt1s", "1%1", Fault::Restart, SoundProcess::Daemon, 1s, Cause::Loss },
        FaultCase { "SessionManagerKilledAt1s", "1%1", Fault::Kill, SoundProcess::SessionManager,
                    1s, Cause::Stall }),
    [](const auto &info) { return std::string(info.param.name); });

// pipewire-alsa's plugin talks to PipeWire itself, without pipewire-pulse.
// (A stopped pipewire-pulse would hold up the whole graph, through the
// recorder that it runs in it.)
TEST(RouteTest, PipewireAlsaPlaysWithoutPipewirePulse)
{
    if (pipirun::testsupport::soundStack() != "pipewire-alsa") {
        GTEST_SKIP() << "for pipewire-alsa's plugin";
    }
    PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.signal(SIGKILL, SoundProcess::PulseServer));
    EXPECT_EQ(Chimora("123"), 1) << std::strerror(errno);
}

// A program that ends right after a call that failed on a hung server ends at
// once and cleanly, though the sound client still holds the stream.
TEST(HungServerTest, ProgramEndsPromptlyAfterTheFailedCall)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(server.signal(SIGSTOP));
    // The program ends while the sound client still holds the stream, which is
    // then never freed: no leak check for it in sanitizer builds (GCC 12's
    // would crash on that thread's dynamic TLS anyway).
    const char *sanitizerOptions = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0")
               .c_str(),
           1);
    const auto start = Clock::now();
    const auto result = pipirun::testsupport::runProcess({ CHIMORA_PATH, "1" });
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.exitCode, 3) << result.standardError;
    EXPECT_NE(result.standardError.find(std::strerror(ETIMEDOUT)), std::string::npos)
        << result.standardError;
    EXPECT_LT(elapsed, kFailureBound);
}

} // namespace
