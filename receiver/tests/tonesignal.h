// Touch tones made in the test, from the standard frequency table, with the times they start.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pipirun::testsupport {

inline constexpr std::string_view kAllKeys = "123A456B789C*0#D";

struct KeyFrequencies
{
    double lowHz;
    double highHz;
};

// The keypad: rows 697, 770, 852 and 941 Hz, columns 1,209, 1,336, 1,477 and 1,633 Hz.
inline KeyFrequencies frequenciesOf(char key)
{
    constexpr double kRowsHz[] = { 697, 770, 852, 941 };
    constexpr double kColumnsHz[] = { 1209, 1336, 1477, 1633 };
    const std::size_t index = kAllKeys.find(key);
    if (index == std::string_view::npos) {
        throw std::invalid_argument(std::string("no key ") + key);
    }
    return { kRowsHz[index / 4], kColumnsHz[index % 4] };
}

struct Keying
{
    double leadSeconds = 0.030;
    double toneSeconds = 0.070;
    double gapSeconds = 0.060;
    double amplitude = 0.4; // of each of the two tones
    double gapLevel = 0.0; // a constant level between tones
    double frequencyScale = 1.0; // both tones off by the same factor
    double twistDb = 0.0; // the high tone's level against the low one's
    double breakSeconds = 0.0; // silence in the middle of each tone, which keeps its phase
};

struct ToneSignal
{
    double rateHz = 0;
    std::vector<float> samples;
    std::vector<double> startSeconds;

    static ToneSignal silence(double rateHz, double seconds)
    {
        return { rateHz, std::vector<float>(static_cast<std::size_t>(seconds * rateHz)), {} };
    }

    static ToneSignal keyed(std::string_view keys, double rateHz, Keying keying = {})
    {
        ToneSignal signal { rateHz, {}, {} };
        const auto append = [&](double seconds, auto sampleAt) {
            const auto count = static_cast<std::size_t>(std::lround(seconds * rateHz));
            for (std::size_t i = 0; i < count; ++i) {
                signal.samples.push_back(static_cast<float>(sampleAt(i / rateHz)));
            }
        };
        const auto level = [&](double) { return keying.gapLevel; };
        append(keying.leadSeconds, level);
        for (const char key : keys) {
            const KeyFrequencies f = frequenciesOf(key);
            signal.startSeconds.push_back(signal.samples.size() / rateHz);
            const double lowHz = f.lowHz * keying.frequencyScale;
            const double highHz = f.highHz * keying.frequencyScale;
            const double highAmplitude = keying.amplitude * std::pow(10.0, keying.twistDb / 20);
            const double breakStart = (keying.toneSeconds - keying.breakSeconds) / 2;
            append(keying.toneSeconds, [&](double t) {
                if (t >= breakStart && t < breakStart + keying.breakSeconds) {
                    return 0.0;
                }
                return keying.amplitude * std::sin(2 * std::numbers::pi * lowHz * t)
                    + highAmplitude * std::sin(2 * std::numbers::pi * highHz * t);
            });
            append(keying.gapSeconds, level);
        }
        append(0.1, level);
        return signal;
    }

    void clip()
    {
        for (float &sample : samples) {
            sample = std::clamp(sample, -1.0f, 1.0f);
        }
    }

    void addWhiteNoise(double rmsLevel)
    {
        std::mt19937 generator(42);
        std::normal_distribution<float> noise(0.0f, static_cast<float>(rmsLevel));
        for (float &sample : samples) {
            sample += noise(generator);
        }
    }
};

} // namespace pipirun::testsupport
