#include "dtmfdetector.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

// In the order they need one another.
#include <spandsp/telephony.h>

#include <spandsp/dc_restore.h>
#include <spandsp/logging.h>

#include <spandsp/super_tone_rx.h>

#include <spandsp/dtmf.h>

#include <pipirun/receiver.h>

namespace pipirun {

namespace {

// The detector is fed in steps this short, so a report is placed to the millisecond.
constexpr std::size_t kStepSamples = 8;

struct DetectorDeleter
{
    void operator()(dtmf_rx_state_t *detector) const { dtmf_rx_free(detector); }
};

} // namespace

struct DtmfDetector::State
{
    ToneStartHandler onToneStart;
    std::unique_ptr<dtmf_rx_state_t, DetectorDeleter> detector;
    // The detector wants no DC, and a recording may carry some.
    dc_restore_state_t dcFilter {};
    std::vector<std::int16_t> step;
    std::int64_t fedSamples = 0;

    static void onToneChange(void *self, int code, int /*level*/, int /*delay*/)
    {
        auto *state = static_cast<State *>(self);
        if (code != 0 && state->onToneStart) { // 0 reports the end of a tone
            state->onToneStart(static_cast<char>(code), state->fedSamples);
        }
    }
};

DtmfDetector::DtmfDetector(ToneStartHandler onToneStart)
    : state_(std::make_unique<State>())
{
    state_->onToneStart = std::move(onToneStart);
    // Only the receiver's documented defaults are used: no dial-tone filter, the standard
    // twist limits and threshold.
    state_->detector.reset(dtmf_rx_init(nullptr, nullptr, nullptr));
    if (!state_->detector) {
        throw ReceiverError("cannot start the DTMF detector");
    }
    // With a realtime callback, tone starts and ends are reported as they are confirmed.
    dtmf_rx_set_realtime_callback(state_->detector.get(), &State::onToneChange, state_.get());
    dc_restore_init(&state_->dcFilter);
    state_->step.reserve(kStepSamples);
}

DtmfDetector::~DtmfDetector() = default;

void DtmfDetector::process(std::span<const std::int16_t> samples)
{
    for (const std::int16_t sample : samples) {
        // dc_restore's own output wraps round for a sample near full scale; its estimate is
        // taken off here with saturation instead.
        dc_restore(&state_->dcFilter, sample);
        const int restored = sample - dc_restore_estimate(&state_->dcFilter);
        state_->step.push_back(static_cast<std::int16_t>(std::clamp(restored, -32768, 32767)));
        if (state_->step.size() == kStepSamples) {
            state_->fedSamples += kStepSamples;
            dtmf_rx(state_->detector.get(), state_->step.data(), kStepSamples);
            state_->step.clear();
        }
    }
}

} // namespace pipirun
