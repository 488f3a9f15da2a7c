// The code groups of every BMP character, for converting messages of any length quickly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pipirun {

// Built once, on first use, by running CharacterClassifier over all 65,536 UTF-16 code units,
// so a table look-up gives exactly what the classifier gives. Surrogates give nothing, as
// does every character outside the BMP (code page 932 has none), so a message can be
// converted code unit by code unit. Read-only once built: safe to share between threads.
class ConversionTable
{
public:
    static const ConversionTable &instance();

    // Appends the code groups of every character of message to digits.
    void appendCodeGroups(std::u16string_view message, std::string &digits) const;

private:
    ConversionTable();

    // A voiced kana gives two code groups (ｶﾞ: "21 04 "); every other character one or none.
    static constexpr std::size_t kMaxEntryBytes = 6;

    struct Entry
    {
        std::array<char, kMaxEntryBytes> text {};
        std::uint8_t size = 0;
    };

    std::vector<Entry> entries_;
};

} // namespace pipirun
