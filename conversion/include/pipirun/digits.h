// The marks and keys of a touch-tone digit stream, for the conversion, the decoder and the
// pager alike.
#pragma once

#include <string_view>

namespace pipirun {

// A message starts with the lead-in, and the terminator ends a message or a number keyed
// alone.
inline constexpr std::string_view kLeadIn = "*2*2";
inline constexpr std::string_view kTerminator = "##";

// A key of a telephone's pad: what a number and a message are keyed with.
constexpr bool isDialDigit(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#';
}

// Typed for readability; never heard.
constexpr bool isDigitSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

} // namespace pipirun
