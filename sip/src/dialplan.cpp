#include "dialplan.h"

#include <cmath>
#include <numbers>
#include <span>
#include <stdexcept>

#include <soxr.h>

#include "dialactions.h"
#include "dialplayer.h"
#include "toneclips.h"

namespace pipirun::sip {

namespace {

using chimo32::kSampleRateHz;

// The dial player's stream kept whole, waits included, as a call carries it.
class RecordingSink final : public chimo32::ToneSink, public chimo32::Sleeper
{
public:
    bool open() override { return true; }
    bool write(std::span<const std::int16_t> samples) override
    {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    bool drain() override { return true; }
    void sleepFor(std::chrono::milliseconds duration) override
    {
        samples_.resize(samples_.size() + chimo32::framesFor(duration));
    }

    const std::vector<std::int16_t> &samples() const { return samples_; }

private:
    std::vector<std::int16_t> samples_;
};

std::chrono::microseconds atFrame(std::size_t frame)
{
    return std::chrono::microseconds(std::int64_t(frame) * 1'000'000 / kSampleRateHz);
}

// The key presses where the dial player puts them: after its lead-in, a clip per key with a
// pause between keys that no wait separates.
std::vector<PlannedEvent> plannedEvents(std::string_view dial)
{
    std::vector<PlannedEvent> events;
    std::size_t frame = chimo32::framesFor(chimo32::kLeadIn);
    bool afterTone = false;
    for (const char character : dial) {
        const chimo32::DialAction action = chimo32::dialAction(character);
        switch (action.kind) {
        case chimo32::DialAction::Kind::Tone:
            if (afterTone) {
                frame += chimo32::framesFor(chimo32::kInterTonePause);
            }
            events.push_back({ character, atFrame(frame), atFrame(chimo32::kToneFrames) });
            frame += chimo32::kClipFrames;
            afterTone = true;
            break;
        case chimo32::DialAction::Kind::Wait:
            frame += chimo32::framesFor(action.wait);
            afterTone = false;
            break;
        case chimo32::DialAction::Kind::Skip:
            break;
        }
    }
    return events;
}

std::vector<std::int16_t> resampled(const std::vector<std::int16_t> &samples, int rateHz)
{
    if (rateHz == kSampleRateHz || samples.empty()) {
        return samples;
    }
    std::vector<std::int16_t> out(std::size_t(double(samples.size()) * rateHz / kSampleRateHz) + 1);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    std::size_t done = 0;
    if (const soxr_error_t error
        = soxr_oneshot(kSampleRateHz, rateHz, 1, samples.data(), samples.size(), nullptr,
                       out.data(), out.size(), &done, &io, nullptr, nullptr)) {
        throw std::runtime_error(std::string("cannot resample the tones: ") + error);
    }
    out.resize(done);
    return out;
}

} // namespace

DialPlan planDial(std::string_view dial, int sampleRateHz)
{
    RecordingSink sink;
    chimo32::playDialString(dial, sink, sink);
    DialPlan plan;
    plan.events = plannedEvents(dial);
    plan.audio = resampled(sink.samples(), sampleRateHz);
    return plan;
}

std::vector<std::int16_t> acceptanceTone(int sampleRateHz)
{
    constexpr double kFrequencyHz = 400;
    constexpr double kSeconds = 0.3;
    constexpr double kAmplitude = 8000;
    std::vector<std::int16_t> tone(std::size_t(kSeconds * sampleRateHz));
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = std::int16_t(
            kAmplitude * std::sin(2 * std::numbers::pi * kFrequencyHz * double(i) / sampleRateHz));
    }
    return tone;
}

} // namespace pipirun::sip
