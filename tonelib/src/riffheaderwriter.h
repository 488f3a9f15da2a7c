// The little-endian fields of a RIFF/WAVE header, written in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "toneclips.h"

namespace chimo32 {

// The one sample format of the clips and of a render: PCM, mono, 16 bits.
inline constexpr uint16_t kWaveFrameBytes = 2;

class RiffHeaderWriter
{
public:
    explicit RiffHeaderWriter(std::span<std::byte> out)
        : out_(out)
    {
    }

    void tag(std::string_view fourCharacters)
    {
        for (char c : fourCharacters) {
            out_[offset_++] = static_cast<std::byte>(c);
        }
    }
    void u16(uint16_t value) { put(value, 2); }
    void u32(uint32_t value) { put(value, 4); }

    // The fields every PCM "fmt " chunk starts with, after its length.
    void pcmFormat()
    {
        constexpr uint16_t kFormatPcm = 1;
        constexpr uint16_t kChannels = 1;
        u16(kFormatPcm);
        u16(kChannels);
        u32(kSampleRateHz);
        u32(kSampleRateHz * kWaveFrameBytes);
        u16(kWaveFrameBytes);
        u16(kWaveFrameBytes * 8);
    }

private:
    void put(uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            out_[offset_++] = static_cast<std::byte>(value >> (8 * i));
        }
    }

    std::span<std::byte> out_;
    std::size_t offset_ = 0;
};

} // namespace chimo32
