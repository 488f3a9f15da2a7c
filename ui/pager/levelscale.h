// The input level meter's reading, without windows: where a peak lies on the
// meter's decibel scale, whether the receiver can hear it or it clips, and the
// peak the meter holds for a moment so that a short tone can be read.
#pragma once

#include <chrono>

namespace pipirun {

enum class LevelZone {
    TooQuiet, // the receiver hears no key this quiet
    Enough,
    Clipping,
};

class LevelScale
{
public:
    // The peak sample, in dBFS, at the meter's left end; 0 dBFS at its right.
    static constexpr double kFloorDbfs = -60;
    // A sample this close to full scale was cut off on its way in.
    static constexpr double kClippingDbfs = -0.1;

    // The peak of a key whose two tones are each at the receiver's least level, which lies
    // 6 dB above that level: the meter's mark.
    static double enoughDbfs();
    // -infinity for silence (and NaN).
    static double dbfs(float peak);
    // Where `peak` lies on the meter: 0 at the floor and below, 1 at full scale.
    static double share(float peak);
    static double shareOfDbfs(double dbfs);
    static LevelZone zone(float peak);
};

// Holds the highest peak for kHoldTime, then follows the level again.
class PeakHold
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kHoldTime { 1500 };

    // The peak held at `now`, when `peak` is the level heard then.
    float update(float peak, Clock::time_point now);
    float held() const { return held_; }

private:
    float held_ = 0.0f;
    Clock::time_point heldSince_;
};

} // namespace pipirun
