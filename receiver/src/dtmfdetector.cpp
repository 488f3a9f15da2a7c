#include "dtmfdetector.h"

#include <pipirun/receiver.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string_view>

namespace pipirun {

namespace {

// ITU-T Q.23: the row (low group) and column (high group) frequencies and the keys they make.
constexpr std::array<double, 4> kRowsHz = { 697, 770, 852, 941 };
constexpr std::array<double, 4> kColumnsHz = { 1209, 1336, 1477, 1633 };
constexpr std::string_view kKeys = "123A456B789C*0#D";

// The analysis steps by half blocks of 51 samples (6.375 ms); each step judges the block of
// the last 102 samples (12.75 ms), whose filters have their first nulls 78 Hz off, just past
// the 73 Hz between the two lowest rows. The phase turn of a tone from one step to the next
// gives its frequency unambiguously within 78 Hz, past the 57 Hz of 3.5 % at 1,633 Hz.
constexpr int kHalfBlockSamples = 51;
constexpr int kBlockSamples = 2 * kHalfBlockSamples;

// NTT's receivers operate with both tones off by up to 1.8 % and never at 3.0 % or more
// (Q.24's general figures, 1.5 % and 3.5 %, lie outside those); the limit lies between.
constexpr double kFrequencyTolerance = 0.024;

// Q.24 and AT&T: operate with the low tone up to 8 dB louder; NTT: with either tone up to
// 5 dB louder. Each limit leaves room for a tone's loss in its filter when it is off
// frequency.
constexpr double kNormalTwistDb = 10;
constexpr double kReverseTwistDb = 7;

constexpr double kMinToneLevelDbfs = DtmfReceiver::kMinToneLevelDbfs;

// Touch tones are pure: the second harmonic of each tone lies this far below it at least,
// while a voice's or an instrument's harmonic series rarely does.
constexpr double kSecondHarmonicDb = 15;
// A harmonic lies twice as far off its filter as its tone off the tone's; its level is made
// good for that loss down to this gain (10 dB), where noise would start to count instead.
constexpr double kMinHarmonicGain = 0.3;
// A harmonic keeps in step with its tone: its phase turns twice as fast, within this much.
// Another sound near the harmonic's frequency (music under the tones) rarely does.
constexpr double kHarmonicStepHz = 12;

// The strongest tone of a group stands this far above the others of its group: enough for a
// tone at the edge of the frequency tolerance beside its neighbour's filter, little enough
// that a sound under the tones seldom hides them.
constexpr double kRelativePeakDb = 3.5;

// The two tones hold this share of the block's energy (in the band the filter in front
// leaves). A block that a tone only partly fills holds about that part of it, so the share
// also sets how much of a block a tone's edge must cover to count.
constexpr double kToneToTotal = 0.75;
// A pair within this much of both its frequencies needs a smaller share, so that a tone is
// heard over speech or music 5 dB below it. A sound under no tones lands that close to two
// of them far less often than within the frequency tolerance: (0.7 / 2.4)^2, about 1 in 12.
constexpr double kNearFrequency = 0.007;
constexpr double kNearToneToTotal = 0.65;

// Q.24 and NTT: a tone of 40 ms counts, one of 24 ms or less never does. At a share of S, a
// tone of T ms fills T - 12.75 (2 S - 1) ms of step starts: at the larger share 40 ms gives
// 5 hits at least, at the smaller one 24 ms gives 4 at most.
constexpr int kHitsToCount = 5;
// A pause of 30 ms separates two tones, a break of 10 ms or less inside one is bridged. A gap
// of G ms empties G + 12.75 (2 S - 1) ms of step starts: 30 ms misses 5 steps at least at the
// smaller share, 10 ms 3 at most at the larger.
constexpr int kMissesToEnd = 5;
// A tone counts only with this many pure blocks for each that showed a harmonic.
constexpr int kPureToImpure = 3;
// A keypad's tones hold their frequencies; a voice's pitch slides and takes every harmonic
// the same way. A pair whose tones both slide one way by this share of their frequency a
// step or more (0.24 % in 10 ms), steadily (the slope this many times its standard error
// over the steps), is a voice.
constexpr double kGlidePerStep = 0.0015;
constexpr double kGlideSignificance = 2;
// The least the error of a slope is taken to be, for a clean tone fits its line exactly.
constexpr double kMinSlopeErrorHz = 0.05;
// The first hit's block starts this far before the tone (and the last hit's ends this far
// after it), on average over where the tone falls on the steps.
constexpr std::int64_t kEdgeSamples
    = static_cast<std::int64_t>(kBlockSamples * (1 - kToneToTotal) - kHalfBlockSamples / 2.0);

double dbToPower(double db)
{
    return std::pow(10.0, db / 10);
}

double toneHz(int filter)
{
    const auto tone = static_cast<std::size_t>(filter % 4);
    switch (filter / 4) {
    case 0:
        return kRowsHz[tone];
    case 1:
        return kColumnsHz[tone];
    case 2:
        return 2 * kColumnsHz[tone];
    default:
        return 2 * kRowsHz[tone];
    }
}

// The offset of a tone from its filter's frequency, from the turn of its phase over one step.
double offsetHz(std::complex<float> turn)
{
    return std::arg(turn) * DtmfDetector::kRateHz / (2 * std::numbers::pi * kHalfBlockSamples);
}

// A block filter's amplitude gain for a tone offsetHz off its frequency: the Dirichlet kernel.
double blockGain(double offsetHz)
{
    const double x = std::numbers::pi * offsetHz / DtmfDetector::kRateHz;
    if (std::abs(x) < 1e-9) {
        return 1;
    }
    return std::abs(std::sin(x * kBlockSamples) / (kBlockSamples * std::sin(x)));
}

// A block filter's energy gain for a tone offsetHz off its frequency, taken as no less than
// at the edge of the frequency tolerance.
float offFrequencyGain(double offsetHz, double nominalHz)
{
    const double limitHz = kFrequencyTolerance * nominalHz;
    const double gain = blockGain(std::clamp(offsetHz, -limitHz, limitHz));
    return static_cast<float>(gain * gain);
}

template<typename Energies> int strongest(const Energies &energies, int first)
{
    return static_cast<int>(std::max_element(energies.begin() + first, energies.begin() + first + 4)
                            - energies.begin());
}

} // namespace

DtmfDetector::DtmfDetector(Handlers handlers, const std::function<double(double)> &bandGainAt,
                           std::span<const double> rejectedTonesHz)
    : handlers_(std::move(handlers))
{
    for (int filter = 0; filter < kFilters; ++filter) {
        const double w = 2 * std::numbers::pi * toneHz(filter) / kRateHz;
        const auto t = static_cast<std::size_t>(filter);
        coefficients_[t] = static_cast<float>(2 * std::cos(w));
        halfTurns_[t] = std::polar(1.0f, static_cast<float>(-w * kHalfBlockSamples));
        endTurns_[t] = std::polar(1.0f, static_cast<float>(-w));
        const double gain = bandGainAt ? bandGainAt(toneHz(filter)) : 1.0;
        levelScales_[t] = static_cast<float>(1 / (gain * gain));
        // A rejected tone's notch lets some of it through while the tone swells; a harmonic
        // filter within its main lobe would take that for a harmonic.
        heedHarmonic_[t] = std::ranges::none_of(rejectedTonesHz, [&](double hz) {
            return std::abs(hz - toneHz(filter)) < kRateHz / kBlockSamples;
        });
    }
}

void DtmfDetector::process(std::span<const float> samples)
{
    while (!samples.empty()) {
        const auto run = std::min<std::size_t>(samples.size(), kHalfBlockSamples - halfFill_);
        // The filters side by side, four to a vector register.
        using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
        Lanes a1, a2, b1, b2, c1, c2, d1, d2, ak, bk, ck, dk;
        std::memcpy(&a1, s1_.data(), sizeof a1);
        std::memcpy(&b1, s1_.data() + 4, sizeof b1);
        std::memcpy(&c1, s1_.data() + 8, sizeof c1);
        std::memcpy(&d1, s1_.data() + 12, sizeof d1);
        std::memcpy(&a2, s2_.data(), sizeof a2);
        std::memcpy(&b2, s2_.data() + 4, sizeof b2);
        std::memcpy(&c2, s2_.data() + 8, sizeof c2);
        std::memcpy(&d2, s2_.data() + 12, sizeof d2);
        std::memcpy(&ak, coefficients_.data(), sizeof ak);
        std::memcpy(&bk, coefficients_.data() + 4, sizeof bk);
        std::memcpy(&ck, coefficients_.data() + 8, sizeof ck);
        std::memcpy(&dk, coefficients_.data() + 12, sizeof dk);
        float energy = halfEnergy_;
        for (const float x : samples.first(run)) {
            energy += x * x;
            const Lanes a0 = x + ak * a1 - a2;
            const Lanes b0 = x + bk * b1 - b2;
            const Lanes c0 = x + ck * c1 - c2;
            const Lanes d0 = x + dk * d1 - d2;
            a2 = a1;
            a1 = a0;
            b2 = b1;
            b1 = b0;
            c2 = c1;
            c1 = c0;
            d2 = d1;
            d1 = d0;
        }
        halfEnergy_ = energy;
        std::memcpy(s1_.data(), &a1, sizeof a1);
        std::memcpy(s1_.data() + 4, &b1, sizeof b1);
        std::memcpy(s1_.data() + 8, &c1, sizeof c1);
        std::memcpy(s1_.data() + 12, &d1, sizeof d1);
        std::memcpy(s2_.data(), &a2, sizeof a2);
        std::memcpy(s2_.data() + 4, &b2, sizeof b2);
        std::memcpy(s2_.data() + 8, &c2, sizeof c2);
        std::memcpy(s2_.data() + 12, &d2, sizeof d2);
        halfFill_ += static_cast<int>(run);
        fedSamples_ += static_cast<std::int64_t>(run);
        samples = samples.subspan(run);
        if (halfFill_ == kHalfBlockSamples) {
            endHalfBlock();
        }
    }
}

void DtmfDetector::endHalfBlock()
{
    track(analyse());
    lastHalfEnergy_ = halfEnergy_;
    halfEnergy_ = 0;
    halfFill_ = 0;
    s1_.fill(0);
    s2_.fill(0);
}

DtmfDetector::Analysis DtmfDetector::analyse()
{
    std::array<float, kFilters> energies {}; // as in the signal before the filter in front
    std::array<float, kFilters> filteredEnergies {};
    std::array<std::complex<float>, kFilters> turns {};
    for (std::size_t t = 0; t < kFilters; ++t) {
        // Goertzel's result, up to a phase that is the same for every half block.
        const std::complex<float> half = s1_[t] - endTurns_[t] * s2_[t];
        const std::complex<float> block = lastHalf_[t] + halfTurns_[t] * half;
        turns[t] = block * std::conj(lastBlock_[t]) * halfTurns_[t];
        filteredEnergies[t] = std::norm(block);
        energies[t] = filteredEnergies[t] * levelScales_[t];
        lastHalf_[t] = half;
        lastBlock_[t] = block;
    }

    const auto r = static_cast<std::size_t>(strongest(energies, 0));
    const auto c = static_cast<std::size_t>(strongest(energies, 4));
    // A tone of amplitude A gives a block energy of (A N / 2)^2.
    static const float minEnergy
        = static_cast<float>(dbToPower(kMinToneLevelDbfs) * kBlockSamples * kBlockSamples / 4.0);
    static const float normalTwist = static_cast<float>(dbToPower(kNormalTwistDb));
    static const float reverseTwist = static_cast<float>(dbToPower(kReverseTwistDb));
    static const float relativePeak = static_cast<float>(dbToPower(kRelativePeakDb));
    static const float secondHarmonic = static_cast<float>(dbToPower(kSecondHarmonicDb));
    for (std::size_t t = 0; t < kTones; ++t) {
        const std::size_t peak = t < 4 ? r : c;
        if (t != peak && energies[t] * relativePeak > energies[peak]) {
            return {};
        }
    }
    // Levels as they would be on frequency, so that a tone near the edge of the frequency
    // tolerance meets the same twist and share limits.
    const double rowOffsetHz = offsetHz(turns[r]);
    const double columnOffsetHz = offsetHz(turns[c]);
    const float rowGain = offFrequencyGain(rowOffsetHz, toneHz(static_cast<int>(r)));
    const float columnGain = offFrequencyGain(columnOffsetHz, toneHz(static_cast<int>(c)));
    const float rowEnergy = energies[r] / rowGain;
    const float columnEnergy = energies[c] / columnGain;
    if (rowEnergy < minEnergy || columnEnergy < minEnergy) {
        return {};
    }
    if (rowEnergy > columnEnergy * normalTwist || columnEnergy > rowEnergy * reverseTwist) {
        return {};
    }
    // A pure tone alone holds N / 2 of the block's energy in its filter's.
    const float blockEnergy = halfEnergy_ + lastHalfEnergy_;
    const bool near = std::abs(rowOffsetHz) <= kNearFrequency * toneHz(static_cast<int>(r))
        && std::abs(columnOffsetHz) <= kNearFrequency * toneHz(static_cast<int>(c));
    const double toneToTotal = near ? kNearToneToTotal : kToneToTotal;
    if (2 * (filteredEnergies[r] / rowGain + filteredEnergies[c] / columnGain)
        < toneToTotal * kBlockSamples * blockEnergy) {
        return {};
    }
    // The harmonic's level as its filter would give it on frequency, less what the pair's
    // other tone, when near, leaks into that filter.
    const auto harmonicEnergy = [&](std::size_t tone, std::size_t other, float otherGain) {
        const std::size_t harmonic = tone < 4 ? tone + 12 : tone + 4;
        if (!heedHarmonic_[harmonic]
            || std::abs(offsetHz(turns[harmonic] * std::conj(turns[tone] * turns[tone])))
                > kHarmonicStepHz) {
            return 0.0f;
        }
        const double gain = std::max(blockGain(2 * offsetHz(turns[tone])), kMinHarmonicGain);
        const double otherHz = toneHz(static_cast<int>(other)) + offsetHz(turns[other]);
        const double leak = std::sqrt(filteredEnergies[other] / otherGain)
            * blockGain(otherHz - toneHz(static_cast<int>(harmonic)));
        const double amplitude
            = std::max(0.0, std::sqrt(double(filteredEnergies[harmonic])) - leak) / gain;
        return static_cast<float>(amplitude * amplitude * levelScales_[harmonic]);
    };
    const char digit = kKeys[r * 4 + (c - 4)];
    if (harmonicEnergy(r, c, columnGain) * secondHarmonic > rowEnergy
        || harmonicEnergy(c, r, rowGain) * secondHarmonic > columnEnergy) {
        return { .impureDigit = digit, .rowTurn = {}, .columnTurn = {} };
    }
    return { .digit = digit, .rowTurn = turns[r], .columnTurn = turns[c] };
}

void DtmfDetector::track(const Analysis &analysis)
{
    // A pair that shows a harmonic series in many of its blocks before it counts is a voice or
    // an instrument; noise or a codec gives a pure tone one now and then.
    if (analysis.impureDigit != 0 && analysis.impureDigit == digit_ && !reported_) {
        ++impureBlocks_;
    }
    if (analysis.digit != 0 && analysis.digit == digit_) {
        ++hits_;
        misses_ = 0;
        lastHitBlockEnd_ = fedSamples_;
        if (lastDigit_ == digit_) { // the turn compares two blocks of this tone
            rowTurns_ += analysis.rowTurn;
            columnTurns_ += analysis.columnTurn;
            ++turnsSummed_;
            rowTrend_.add(stepsFollowed_, offsetHz(analysis.rowTurn));
            columnTrend_.add(stepsFollowed_, offsetHz(analysis.columnTurn));
        }
        if (!reported_ && hits_ >= kHitsToCount && impureBlocks_ * kPureToImpure <= hits_
            && frequenciesWithinTolerance() && !gliding()) {
            reported_ = true;
            if (handlers_.onToneStart) {
                handlers_.onToneStart(
                    digit_, std::max<std::int64_t>(0, firstHitBlockStart_ + kEdgeSamples));
            }
        }
    } else if (digit_ != 0) {
        ++misses_;
        // A tone not yet counted gives way at once to another.
        if (misses_ >= kMissesToEnd || (!reported_ && analysis.digit != 0)) {
            if (reported_ && handlers_.onToneEnd) {
                handlers_.onToneEnd(lastHitBlockEnd_ - kEdgeSamples);
            }
            digit_ = 0;
        }
    }
    if (digit_ == 0 && analysis.digit != 0) {
        digit_ = analysis.digit;
        hits_ = 1;
        misses_ = 0;
        reported_ = false;
        impureBlocks_ = 0;
        firstHitBlockStart_ = fedSamples_ - kBlockSamples;
        lastHitBlockEnd_ = fedSamples_;
        rowTurns_ = columnTurns_ = {};
        turnsSummed_ = 0;
        rowTrend_ = columnTrend_ = {};
        stepsFollowed_ = 0;
    }
    lastDigit_ = analysis.digit;
    ++stepsFollowed_;
}

bool DtmfDetector::frequenciesWithinTolerance() const
{
    // Two turns at least, so that one damaged block cannot decide.
    if (turnsSummed_ < 2) {
        return false;
    }
    const auto key = static_cast<int>(kKeys.find(digit_));
    const auto withinTolerance = [](std::complex<float> turns, double nominalHz) {
        return std::abs(offsetHz(turns)) <= kFrequencyTolerance * nominalHz;
    };
    return withinTolerance(rowTurns_, kRowsHz[static_cast<std::size_t>(key / 4)])
        && withinTolerance(columnTurns_, kColumnsHz[static_cast<std::size_t>(key % 4)]);
}

bool DtmfDetector::gliding() const
{
    const auto key = static_cast<std::size_t>(kKeys.find(digit_));
    const auto slide = [](const Trend &trend, double nominalHz) {
        const std::optional<Trend::Slope> slope = trend.slope();
        if (!slope || std::abs(slope->perStep) < kGlidePerStep * nominalHz
            || std::abs(slope->perStep)
                < kGlideSignificance * std::max(slope->error, kMinSlopeErrorHz)) {
            return 0.0;
        }
        return slope->perStep;
    };
    const double row = slide(rowTrend_, kRowsHz[key / 4]);
    const double column = slide(columnTrend_, kColumnsHz[key % 4]);
    return row * column > 0;
}

void DtmfDetector::Trend::add(std::int64_t step, double offsetHz)
{
    const auto x = static_cast<double>(step);
    ++count;
    sumX += x;
    sumXX += x * x;
    sumY += offsetHz;
    sumXY += x * offsetHz;
    sumYY += offsetHz * offsetHz;
}

std::optional<DtmfDetector::Trend::Slope> DtmfDetector::Trend::slope() const
{
    // Three points at least, so that the scatter about the line can be measured.
    if (count < 3) {
        return std::nullopt;
    }
    const double n = count;
    const double xx = sumXX - sumX * sumX / n;
    const double xy = sumXY - sumX * sumY / n;
    const double yy = sumYY - sumY * sumY / n;
    if (xx <= 0) {
        return std::nullopt;
    }
    const double perStep = xy / xx;
    const double residual = std::max(0.0, yy - perStep * xy) / (n - 2);
    return Slope { .perStep = perStep, .error = std::sqrt(residual / xx) };
}

} // namespace pipirun
