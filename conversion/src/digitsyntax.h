// What the decoder and the segment assembler share beyond the marks of decoder.h.
#pragma once

#include <string_view>

#include <pipirun/decoder.h>

namespace pipirun {

// Typed for readability; never heard.
inline bool isDigitSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

// Code groups alone, with no lead-in or terminator, to text.
std::string decodeCodeGroups(std::string_view digits, DecodeOptions options);

} // namespace pipirun
