// Makes the twelve clips from their two tones. Runs when the project is built
// (the library links the result as constant data) and in the tests, which
// check the stored clips against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toneclips.h"

namespace chimo32 {

// The whole RIFF/WAVE file of clip `index` (0 to 11), as the 16-bit words the
// library stores.
std::array<int16_t, kWaveFileWords> synthesiseClipFile(std::size_t index);

} // namespace chimo32
