// A dial string as a call sends it: the tone library's clips resampled to the codec's rate,
// and the same key presses as telephone-events, both on one timeline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pipirun::sip {

struct PlannedEvent
{
    char digit;
    std::chrono::microseconds start; // from the first sample of the plan
    std::chrono::microseconds length;
};

struct DialPlan
{
    std::vector<std::int16_t> audio; // at the rate asked for; waits are silence
    std::vector<PlannedEvent> events;
};

// Throws std::runtime_error when the resampler cannot be set up.
DialPlan planDial(std::string_view dial, int sampleRateHz);

// A short tone a pager sends when it answers, so a caller hears it is listening; far below
// the lowest touch-tone frequency, so no receiver takes it for a digit.
std::vector<std::int16_t> acceptanceTone(int sampleRateHz);

} // namespace pipirun::sip
