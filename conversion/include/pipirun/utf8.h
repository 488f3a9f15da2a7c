// The UTF-8 decoder of the command-line tools and the fuzzers. Only well-formed UTF-8 is
// accepted: no overlong forms, no encoded surrogates, nothing past U+10FFFF.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pipirun {

namespace utf8detail {

// How a lead byte goes on (Unicode's table of well-formed byte sequences): the number of
// continuation bytes, and the range of the first one, which rules out overlong forms,
// surrogates and code points past U+10FFFF.
struct Sequence
{
    std::uint8_t continuations = 0; // 0: the byte cannot start a sequence
    std::uint8_t lowestSecond = 0;
    std::uint8_t highestSecond = 0;
};

struct LeadBytes
{
    std::uint8_t first;
    std::uint8_t last;
    Sequence sequence;
};

inline constexpr std::array<LeadBytes, 8> kLeadBytes = { {
    { 0xC2, 0xDF, { 1, 0x80, 0xBF } },
    { 0xE0, 0xE0, { 2, 0xA0, 0xBF } },
    { 0xE1, 0xEC, { 2, 0x80, 0xBF } },
    { 0xED, 0xED, { 2, 0x80, 0x9F } },
    { 0xEE, 0xEF, { 2, 0x80, 0xBF } },
    { 0xF0, 0xF0, { 3, 0x90, 0xBF } },
    { 0xF1, 0xF3, { 3, 0x80, 0xBF } },
    { 0xF4, 0xF4, { 3, 0x80, 0x8F } },
} };

// kLeadBytes by byte, so that a lead byte is one look-up.
inline constexpr std::array<Sequence, 256> kSequenceOfByte = [] {
    std::array<Sequence, 256> sequences {};
    for (const LeadBytes &lead : kLeadBytes) {
        for (unsigned byte = lead.first; byte <= lead.last; ++byte) {
            sequences[byte] = lead.sequence;
        }
    }
    return sequences;
}();

inline constexpr std::uint8_t kLowestContinuation = 0x80;
inline constexpr std::uint8_t kHighestContinuation = 0xBF;
inline constexpr std::uint8_t kContinuationPayloadMask = 0x3F;
inline constexpr int kContinuationPayloadBits = 6;

} // namespace utf8detail

// Decodes text that may arrive in pieces; a character split between two pieces is joined.
class Utf8Decoder
{
public:
    // Calls emit(char32_t) for each character that `bytes` completes. Stops and gives false
    // at the first byte that well-formed UTF-8 cannot have there; the decoder then takes
    // nothing more.
    template<typename Emit> bool decode(std::string_view bytes, Emit &&emit);

    // True when no character is left unfinished; at the end of the input, false means the
    // input ends inside a character.
    bool atCharacterBoundary() const { return !failed_ && continuationsNeeded_ == 0; }

    // Counted from the first byte ever given: where the ill-formed or unfinished character
    // starts, and the first byte that does not fit it (the same for a byte that cannot
    // start a character).
    std::uint64_t characterStart() const { return characterStart_; }
    std::uint64_t failedByte() const { return failedByte_; }

private:
    std::uint64_t offset_ = 0;
    std::uint64_t characterStart_ = 0;
    std::uint64_t failedByte_ = 0;
    char32_t codePoint_ = 0;
    unsigned continuationsNeeded_ = 0;
    std::uint8_t lowest_ = 0;
    std::uint8_t highest_ = 0;
    bool failed_ = false;
};

template<typename Emit> bool Utf8Decoder::decode(std::string_view bytes, Emit &&emit)
{
    using namespace utf8detail;
    if (failed_) {
        return false;
    }
    // The state in locals: emit may write through a char pointer, which would otherwise
    // make the compiler reload the members after every character.
    char32_t codePoint = codePoint_;
    unsigned needed = continuationsNeeded_;
    std::uint8_t lowest = lowest_;
    std::uint8_t highest = highest_;
    std::uint64_t characterStart = characterStart_;
    std::size_t i = 0;
    for (; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        if (needed == 0) {
            if (byte < 0x80) {
                emit(char32_t { byte });
                continue;
            }
            characterStart = offset_ + i;
            const Sequence &sequence = kSequenceOfByte[byte];
            if (sequence.continuations == 0) {
                break;
            }
            // The lead byte's payload lies below its top 2 to 4 bits.
            codePoint = byte & (0x7F >> (sequence.continuations + 1));
            needed = sequence.continuations;
            lowest = sequence.lowestSecond;
            highest = sequence.highestSecond;
        } else if (lowest <= byte && byte <= highest) {
            codePoint = codePoint << kContinuationPayloadBits | (byte & kContinuationPayloadMask);
            lowest = kLowestContinuation;
            highest = kHighestContinuation;
            if (--needed == 0) {
                emit(codePoint);
            }
        } else {
            break;
        }
    }
    codePoint_ = codePoint;
    continuationsNeeded_ = needed;
    lowest_ = lowest;
    highest_ = highest;
    characterStart_ = characterStart;
    if (i < bytes.size()) {
        failed_ = true;
        failedByte_ = offset_ + i;
        offset_ += i + 1;
        return false;
    }
    offset_ += bytes.size();
    return true;
}

// Decodes the whole of `bytes`, leaving out each ill-formed part: a byte that cannot start a
// character, or a character cut short, whose next byte then starts afresh.
template<typename Emit> void decodeUtf8SkippingErrors(std::string_view bytes, Emit &&emit)
{
    Utf8Decoder decoder;
    while (!decoder.decode(bytes, emit)) {
        const bool badLead = decoder.failedByte() == decoder.characterStart();
        bytes.remove_prefix(decoder.failedByte() + (badLead ? 1 : 0));
        decoder = Utf8Decoder();
    }
}

inline void appendUtf16(std::u16string &text, char32_t c)
{
    if (c < 0x10000) {
        text.push_back(static_cast<char16_t>(c));
    } else {
        text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The UTF-16 form of well-formed UTF-8, or nothing.
inline std::optional<std::u16string> utf16FromUtf8(std::string_view utf8)
{
    std::u16string utf16;
    utf16.reserve(utf8.size());
    Utf8Decoder decoder;
    const auto append = [&utf16](char32_t c) { appendUtf16(utf16, c); };
    if (!decoder.decode(utf8, append) || !decoder.atCharacterBoundary()) {
        return std::nullopt;
    }
    return utf16;
}

// The UTF-16 form of utf8 with its ill-formed parts left out.
inline std::u16string utf16FromUtf8SkippingErrors(std::string_view utf8)
{
    std::u16string utf16;
    utf16.reserve(utf8.size());
    decodeUtf8SkippingErrors(utf8, [&utf16](char32_t c) { appendUtf16(utf16, c); });
    return utf16;
}

} // namespace pipirun
