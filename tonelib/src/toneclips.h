// The twelve touch-tone clips the library plays, each a complete RIFF/WAVE file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace chimo32 {

inline constexpr int kSampleRateHz = 22050;
inline constexpr std::size_t kClipCount = 12;
inline constexpr std::size_t kClipFrames = 2205; // 100 ms
inline constexpr std::size_t kToneFrames = 1984; // 90 ms of tone, then near silence
inline constexpr std::size_t kWaveHeaderBytes = 58;
inline constexpr std::size_t kWaveFileBytes = kWaveHeaderBytes + kClipFrames * sizeof(int16_t);

class ToneClip
{
public:
    std::string_view name() const { return { name_.data(), name_.size() }; } // "WAVE00"
    std::span<const std::byte> waveFile() const { return std::as_bytes(std::span(file_)); }
    std::span<const int16_t> samples() const;

private:
    friend class ToneClipSet;

    std::array<char, 6> name_ {};
    // Held as 16-bit words so that the data chunk, which starts at an even
    // offset, is an aligned array of samples; the header is written bytewise.
    std::array<int16_t, kWaveFileBytes / sizeof(int16_t)> file_ {};
};

// WAVE00 to WAVE09 for the digits, WAVE10 for "*", WAVE11 for "#". Made on
// first use, the same on every run.
const ToneClip &toneClip(std::size_t index);

} // namespace chimo32
