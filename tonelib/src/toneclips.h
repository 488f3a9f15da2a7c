// The twelve touch-tone clips the library plays, each a complete RIFF/WAVE file.
#pragma once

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
// Held as 16-bit words so that the data chunk, which starts at an even offset,
// is an aligned array of samples.
inline constexpr std::size_t kWaveFileWords = kWaveFileBytes / sizeof(int16_t);

using ClipFileWords = std::span<const int16_t, kWaveFileWords>;

class ToneClip
{
public:
    constexpr ToneClip(std::string_view name, ClipFileWords file)
        : name_(name)
        , file_(file)
    {
    }

    std::string_view name() const { return name_; } // "WAVE00"
    std::span<const std::byte> waveFile() const { return std::as_bytes(file_); }
    std::span<const int16_t> samples() const
    {
        return file_.subspan(kWaveHeaderBytes / sizeof(int16_t));
    }

private:
    std::string_view name_;
    ClipFileWords file_;
};

// WAVE00 to WAVE09 for the digits, WAVE10 for "*", WAVE11 for "#": constant
// data, made when the library is built.
const ToneClip &toneClip(std::size_t index);

} // namespace chimo32
