// How long to wait before reopening a stream that was lost: short at first,
// for a server that restarts at once, then longer, so that one that stays
// away costs little.
#pragma once

#include <algorithm>
#include <chrono>

namespace pipirun::sound {

class RetryDelay
{
public:
    static constexpr std::chrono::milliseconds kFirst { 500 };
    static constexpr std::chrono::milliseconds kLongest { 10'000 };

    // The wait before the next try; each call doubles the one after it.
    std::chrono::milliseconds next()
    {
        const std::chrono::milliseconds delay = next_;
        next_ = std::min(next_ * 2, kLongest);
        return delay;
    }
    // The stream worked again: the next loss waits the shortest time.
    void reset() { next_ = kFirst; }

private:
    std::chrono::milliseconds next_ = kFirst;
};

} // namespace pipirun::sound
