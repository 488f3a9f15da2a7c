#include "levelscale.h"

#include <pipirun/receiver.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pipirun {

double LevelScale::enoughDbfs()
{
    // Two tones of one amplitude add up to twice it at their peak.
    static const double enough = DtmfReceiver::kMinToneLevelDbfs + 20.0 * std::log10(2.0);
    return enough;
}

double LevelScale::dbfs(float peak)
{
    if (!(peak > 0.0f)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(static_cast<double>(peak));
}

double LevelScale::shareOfDbfs(double dbfs)
{
    return std::clamp(1.0 - dbfs / kFloorDbfs, 0.0, 1.0);
}

double LevelScale::share(float peak)
{
    return shareOfDbfs(dbfs(peak));
}

LevelZone LevelScale::zone(float peak)
{
    const double level = dbfs(peak);
    if (level >= kClippingDbfs) {
        return LevelZone::Clipping;
    }
    return level >= enoughDbfs() ? LevelZone::Enough : LevelZone::TooQuiet;
}

float PeakHold::update(float peak, Clock::time_point now)
{
    if (peak >= held_ || now - heldSince_ >= kHoldTime) {
        held_ = peak;
        heldSince_ = now;
    }
    return held_;
}

} // namespace pipirun
