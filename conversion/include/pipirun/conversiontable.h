// The code groups of every character, made when the project is built: make-conversion-table
// runs the conversion's rules over every code point and writes them as constant data, so
// converting asks no ICU and builds nothing at run time. For converting a message that
// arrives in pieces; convertMessage uses it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pipirun::conversiontable {

// A voiced kana gives two code groups (ｶﾞ: "21 04 "); every other character one or none.
inline constexpr std::size_t kMaxEntryBytes = 6;

struct Entry
{
    char text[kMaxEntryBytes + 1]; // room for the terminating NUL of a literal
    std::uint8_t size;
};

// The BMP in pages of 256 code points, found by the high byte. Characters with a code lie in
// a handful of pages; every other high byte names page 0, which is empty. Code page 932 has
// no character beyond the BMP, so nothing there has a code.
inline constexpr std::size_t kPageSize = 256;
inline constexpr std::size_t kPageCount = 256;
using Page = std::array<Entry, kPageSize>;

extern const std::array<std::uint8_t, kPageCount> kPageOfHighByte;
extern const Page kPages[];

inline const Entry &entryOf(char32_t c)
{
    return c < kPageCount * kPageSize ? kPages[kPageOfHighByte[c / kPageSize]][c % kPageSize]
                                      : kPages[0][0];
}

// The code groups of c (a Unicode code point): none, one, or two for a voiced kana.
inline std::string_view codeGroupsOf(char32_t c)
{
    const Entry &entry = entryOf(c);
    return { entry.text, entry.size };
}

// Writes the code groups of c at `out` and gives their end. A whole entry is copied, so
// `out` needs kWriteRoomBytes of room, more than the code groups themselves.
inline constexpr std::size_t kWriteRoomBytes = sizeof(Entry::text);
inline char *writeCodeGroups(char32_t c, char *out)
{
    const Entry &entry = entryOf(c);
    std::memcpy(out, entry.text, sizeof entry.text);
    return out + entry.size;
}

} // namespace pipirun::conversiontable
