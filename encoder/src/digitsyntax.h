// The marks of a digit stream, shared by the decoder and the segment assembler.
#pragma once

#include <string_view>

#include <pipirun/decoder.h>

namespace pipirun {

inline constexpr std::string_view kLeadIn = "*2*2";
inline constexpr std::string_view kTerminator = "##";

// Typed for readability; never heard.
inline bool isDigitSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

// Code groups alone, with no lead-in or terminator, to text.
std::string decodeCodeGroups(std::string_view digits, DecodeOptions options);

} // namespace pipirun
