// The bytes of every BMP code point in code page 932, made when the project is built by
// make-codepage932-table from CodePage932Encoder and linked as constant data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pipirun::codepage932table {

// An entry is a single byte (0x00 to 0xDF), a lead byte × 256 + trail byte (0x8140 and
// above), or kNoBytes: 0xFF is never a lead byte.
inline constexpr std::uint16_t kNoBytes = 0xFFFF;
inline constexpr std::uint16_t kFirstDoubleByte = 0x100;

// The BMP in pages of 256 code points, found by the high byte; page 0 holds no character and
// serves every page without one. Code page 932 has no character beyond the BMP.
inline constexpr std::size_t kPageSize = 256;
inline constexpr std::size_t kPageCount = 256;
using Page = std::array<std::uint16_t, kPageSize>;

extern const std::array<std::uint8_t, kPageCount> kPageOfHighByte;
extern const Page kPages[];

inline std::uint16_t bytesOf(char16_t unit)
{
    return kPages[kPageOfHighByte[unit / kPageSize]][unit % kPageSize];
}

} // namespace pipirun::codepage932table
