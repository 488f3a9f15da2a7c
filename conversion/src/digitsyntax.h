// What the decoder and the segment assembler share beyond digits.h and decoder.h.
#pragma once

#include <string_view>

#include <pipirun/decoder.h>

namespace pipirun {

// Code groups alone, with no lead-in or terminator, to text.
std::string decodeCodeGroups(std::string_view digits, DecodeOptions options);

} // namespace pipirun
