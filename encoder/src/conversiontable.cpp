#include "conversiontable.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "characterclassifier.h"

namespace pipirun {

namespace {

constexpr std::size_t kCodeUnitCount = std::size_t { std::numeric_limits<char16_t>::max() } + 1;

} // namespace

const ConversionTable &ConversionTable::instance()
{
    static const ConversionTable table;
    return table;
}

ConversionTable::ConversionTable()
    : entries_(kCodeUnitCount)
{
    CharacterClassifier classifier;
    for (std::size_t unit = 0; unit < kCodeUnitCount; ++unit) {
        const std::string codeGroups = classifier.codeGroupsOf(static_cast<char32_t>(unit));
        if (codeGroups.size() > kMaxEntryBytes) {
            throw std::logic_error("more code groups for one character than a table entry holds");
        }
        Entry &entry = entries_[unit];
        codeGroups.copy(entry.text.data(), codeGroups.size());
        entry.size = static_cast<std::uint8_t>(codeGroups.size());
    }
}

void ConversionTable::appendCodeGroups(std::u16string_view message, std::string &digits) const
{
    std::size_t size = 0;
    for (const char16_t unit : message) {
        size += entries_[unit].size;
    }

    // Whole entries are copied and the end moved by the used size, which needs slack of one
    // entry past the end; writing through a pointer keeps the loop free of length checks.
    const std::size_t start = digits.size();
    digits.resize(start + size + kMaxEntryBytes);
    char *end = digits.data() + start;
    for (const char16_t unit : message) {
        const Entry &entry = entries_[unit];
        std::memcpy(end, entry.text.data(), kMaxEntryBytes);
        end += entry.size;
    }
    digits.resize(start + size);
}

} // namespace pipirun
