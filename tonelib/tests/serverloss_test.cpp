// The sound server goes away or hangs while a long dial string plays: the call
// must end with 0 instead of blocking its caller.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "chimo32.h"
#include "soundtesting.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct LossCase
{
    const char *what;
    int signal;
    std::chrono::milliseconds bound; // generous; CTest's timeout catches a hang
};

class ServerLossTest : public testing::TestWithParam<LossCase>
{
};

TEST_P(ServerLossTest, CallEndsWithZero)
{
    pipirun::testing::PrivateSoundServer server;
    ASSERT_TRUE(server.isRunning());
    Clock::time_point signalledAt;
    std::thread saboteur([&] {
        std::this_thread::sleep_for(1s);
        signalledAt = Clock::now();
        server.signal(GetParam().signal);
    });
    const int result = Chimora("1%1"); // 10 s of waiting after the first tone
    const int error = errno;
    const auto returnedAt = Clock::now();
    saboteur.join();

    EXPECT_EQ(result, 0);
    EXPECT_NE(error, 0);
    const auto afterSignal
        = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAt - signalledAt);
    std::cout << "returned " << afterSignal.count() << " ms after the server was "
              << GetParam().what << '\n';
    EXPECT_LT(afterSignal, GetParam().bound);
}

// A killed server is noticed through its connection at once. A stopped one
// only by the sink's stall timeout of 3 s, and closing the stream then waits
// out the client library's own 30 s for the server's answer.
INSTANTIATE_TEST_SUITE_P(Servers, ServerLossTest,
                         testing::Values(LossCase { "Killed", SIGKILL, 3000ms },
                                         LossCase { "Stopped", SIGSTOP, 45000ms }),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
