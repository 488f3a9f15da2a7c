/*
 * Pairs each of the twelve clip names with a fixed-length view of its row in the generated word
 * table, in a constant-initialised array that toneClip() indexes; no samples are copied.
 */
#include "toneclips.h"

#include <array>

namespace chimo32 {

namespace detail {
// Written by make-toneclips when the library is built.
extern const int16_t kToneClipWords[kClipCount][kWaveFileWords];
} // namespace detail

namespace {

constexpr ClipFileWords clipFile(std::size_t index)
{
    return ClipFileWords(detail::kToneClipWords[index]);
}

constinit const std::array<ToneClip, kClipCount> kToneClips = { {
    { "WAVE00", clipFile(0) },
    { "WAVE01", clipFile(1) },
    { "WAVE02", clipFile(2) },
    { "WAVE03", clipFile(3) },
    { "WAVE04", clipFile(4) },
    { "WAVE05", clipFile(5) },
    { "WAVE06", clipFile(6) },
    { "WAVE07", clipFile(7) },
    { "WAVE08", clipFile(8) },
    { "WAVE09", clipFile(9) },
    { "WAVE10", clipFile(10) },
    { "WAVE11", clipFile(11) },
} };

} // namespace

const ToneClip &toneClip(std::size_t index)
{
    // The index is not checked: it must be 0 to 11.
    return kToneClips[index];
}

} // namespace chimo32
