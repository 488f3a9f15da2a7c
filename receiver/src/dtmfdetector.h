// spandsp's DTMF detector at 8 kHz, kept in a file of its own: its headers define macros
// (lrint among them) that would change the code around them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace pipirun {

class DtmfDetector
{
public:
    // Called with the digit and the number of samples fed up to the end of the step in which
    // the detector confirmed it.
    using ToneStartHandler = std::function<void(char digit, std::int64_t confirmedAtSample)>;

    static constexpr double kRateHz = 8000;

    explicit DtmfDetector(ToneStartHandler onToneStart);
    ~DtmfDetector();
    DtmfDetector(const DtmfDetector &) = delete;
    DtmfDetector &operator=(const DtmfDetector &) = delete;

    // 16-bit samples at kRateHz; any DC is taken out first.
    void process(std::span<const std::int16_t> samples);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pipirun
