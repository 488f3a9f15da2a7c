// The chime player with no sound output at all: it reports why and never
// holds up its owner.
#include <pipirun/paging/chime.h>
#include <pipirun/paging/chimeplayer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace {

using namespace std::chrono_literals;

// A hang guard only: with no sound output the player's end waits on nothing, and the bound
// names a hang before the test's time-out does, on however busy a machine.
constexpr auto kHangGuard = 20s;

class ChimeWithoutSound : public testing::TestWithParam<const char *>
{
};

TEST_P(ChimeWithoutSound, ReportsTheReasonAndEndsAtOnce)
{
    std::mutex mutex;
    std::condition_variable reported;
    std::string reason;
    const auto start = std::chrono::steady_clock::now();
    {
        pipirun::ChimePlayer player(GetParam(), pipirun::kChimeRateHz, [&](const std::string &why) {
            std::lock_guard lock(mutex);
            reason = why;
            reported.notify_one();
        });
        player.play(pipirun::chimeSamples());
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, 10s, [&] { return !reason.empty(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
    EXPECT_FALSE(reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Pager, ChimeWithoutSound,
                         testing::Values("default", "hw:CARD=NoSuchCard"));

TEST(ChimePlayer, DropsAChimeWhileOneIsPlaying)
{
    std::mutex mutex;
    std::condition_variable reported;
    int failures = 0;
    {
        pipirun::ChimePlayer player("default", pipirun::kChimeRateHz, [&](const std::string &) {
            std::lock_guard lock(mutex);
            ++failures;
            reported.notify_one();
        });
        for (int i = 0; i < 5; ++i) {
            player.play(pipirun::chimeSamples());
        }
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, 10s, [&] { return failures > 0; }));
    }
    // The first was still trying when the others came.
    EXPECT_EQ(failures, 1);
}

TEST(ChimePlayer, EndsWithoutPlayingAnything)
{
    const auto start = std::chrono::steady_clock::now();
    {
        pipirun::ChimePlayer player("default", pipirun::kChimeRateHz);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
}

} // namespace
