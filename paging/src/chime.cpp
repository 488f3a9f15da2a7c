/*
 * Builds the chime from sine tones, high then low, appended to one buffer that is made on the
 * first call and shared by later ones.
 */
#include <pipirun/paging/chime.h>

#include <cmath>
#include <numbers>

namespace pipirun {

namespace {

constexpr int kPairs = 3;
constexpr int kToneFrames = kChimeRateHz * 60 / 1000;
constexpr int kFadeFrames = kChimeRateHz * 5 / 1000; // no click at either end of a tone
constexpr double kAmplitude = 0.35 * 32767.0;

void appendTone(std::vector<int16_t> &samples, double frequencyHz)
{
    for (int frame = 0; frame < kToneFrames; ++frame) {
        // Distance to the nearer end of the tone, so that one formula fades both in and out: it is
        // 0 at frames 0 and 1322, and full level begins at 110.
        const int edge = std::min(frame, kToneFrames - 1 - frame);
        const double envelope = edge >= kFadeFrames
            ? 1.0
            : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / kFadeFrames);
        const double phase = 2.0 * std::numbers::pi * frequencyHz * frame / kChimeRateHz;
        samples.push_back(
            static_cast<int16_t>(std::lround(kAmplitude * envelope * std::sin(phase))));
    }
}

std::vector<int16_t> makeChime()
{
    std::vector<int16_t> samples;
    samples.reserve(2 * kPairs * kToneFrames);
    for (int pair = 0; pair < kPairs; ++pair) {
        appendTone(samples, kChimeHighHz);
        appendTone(samples, kChimeLowHz);
    }
    return samples;
}

} // namespace

const std::vector<int16_t> &chimeSamples()
{
    // Initialised once, even when several threads make the first call together.
    static const std::vector<int16_t> samples = makeChime();
    return samples;
}

} // namespace pipirun
