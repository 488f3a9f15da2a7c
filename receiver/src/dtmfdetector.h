// The DTMF detector at 8 kHz: Goertzel filters on the eight tones of ITU-T Q.23 and the
// receiving limits of Q.24 and of NTT's receivers.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace pipirun {

class DtmfDetector
{
public:
    struct Handlers
    {
        // The digit and where the tone began, in samples from the start of the stream; called
        // once the tone has lasted long enough to count.
        std::function<void(char digit, std::int64_t startSample)> onToneStart;
        // Where a tone that was reported ended.
        std::function<void(std::int64_t endSample)> onToneEnd;
    };

    static constexpr double kRateHz = 8000;
    static constexpr int kTones = 8;
    // The tones, then the second harmonics of the columns, then those of the rows.
    static constexpr int kFilters = 16;

    // bandGainAt gives the gain of the filter in front at each tone's frequency, so that
    // levels and twist are those of the signal before it; rejectedTonesHz are those it
    // notches out.
    DtmfDetector(Handlers handlers, const std::function<double(double)> &bandGainAt,
                 std::span<const double> rejectedTonesHz = {});

    // Samples at kRateHz, full scale 1.
    void process(std::span<const float> samples);

private:
    struct Analysis
    {
        char digit = 0; // 0: no tone pair this step
        char impureDigit = 0; // a pair that would have made this digit but for its harmonics
        std::complex<float> rowTurn; // this block's row phasor against the last one's
        std::complex<float> columnTurn;
    };

    // A least-squares line through a tone's offset, step by step.
    struct Trend
    {
        struct Slope
        {
            double perStep; // Hz
            double error; // its standard error, Hz
        };
        void add(std::int64_t step, double offsetHz);
        std::optional<Slope> slope() const;

        int count = 0;
        double sumX = 0, sumXX = 0, sumY = 0, sumXY = 0, sumYY = 0;
    };

    void endHalfBlock();
    Analysis analyse();
    void track(const Analysis &analysis);
    bool frequenciesWithinTolerance() const;
    bool gliding() const;

    Handlers handlers_;
    // Per tone, rows then columns.
    std::array<float, kFilters> coefficients_ {}; // 2 cos(w)
    std::array<std::complex<float>, kFilters> halfTurns_ {}; // one half block's turn, conjugated
    std::array<std::complex<float>, kFilters> endTurns_ {}; // Goertzel's closing term
    std::array<float, kFilters> levelScales_ {}; // undoes the front filter's gain
    std::array<bool, kFilters> heedHarmonic_ {};
    std::array<float, kFilters> s1_ {};
    std::array<float, kFilters> s2_ {};
    std::array<std::complex<float>, kFilters> lastHalf_ {};
    std::array<std::complex<float>, kFilters> lastBlock_ {};
    float halfEnergy_ = 0;
    float lastHalfEnergy_ = 0;
    int halfFill_ = 0;
    std::int64_t fedSamples_ = 0;

    // The tone being followed.
    char digit_ = 0;
    int hits_ = 0;
    int misses_ = 0;
    bool reported_ = false;
    int impureBlocks_ = 0;
    std::int64_t firstHitBlockStart_ = 0;
    std::int64_t lastHitBlockEnd_ = 0;
    std::complex<float> rowTurns_;
    std::complex<float> columnTurns_;
    int turnsSummed_ = 0;
    Trend rowTrend_;
    Trend columnTrend_;
    std::int64_t stepsFollowed_ = 0;
    char lastDigit_ = 0;
};

} // namespace pipirun
