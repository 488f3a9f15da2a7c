// The pager chime that greets a message: two bright tones, three times, made
// from samples. No windowing code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pipirun {

inline constexpr int kChimeRateHz = 22050;
// Both above the highest touch tone (1,633 Hz), so that a receiver listening
// to the same sound output never takes the chime for digits.
inline constexpr double kChimeHighHz = 2637.0; // E7
inline constexpr double kChimeLowHz = 2093.0; // C7
// What a receiver listening to the same output takes out before it listens.
inline constexpr std::array<double, 2> kChimeTonesHz { kChimeLowHz, kChimeHighHz };

// Mono 16-bit samples at kChimeRateHz, about 0.4 s.
const std::vector<int16_t> &chimeSamples();

} // namespace pipirun
