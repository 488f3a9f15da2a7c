#include <pipirun/sound/retrydelay.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RetryDelay, DoublesFromHalfASecondToTenAndStartsAgainAfterAReset)
{
    pipirun::sound::RetryDelay delay;
    const std::vector<std::chrono::milliseconds> expected { 500ms, 1s, 2s, 4s, 8s, 10s, 10s };
    for (std::chrono::milliseconds wait : expected) {
        EXPECT_EQ(delay.next(), wait);
    }
    delay.reset();
    EXPECT_EQ(delay.next(), 500ms);
    EXPECT_EQ(delay.next(), 1s);
}

} // namespace
