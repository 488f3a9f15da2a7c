// What playing a dial string would send to the device, as a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The libsndfile format for a render of `frames` frames: a plain WAV while the
// RIFF sizes fit their 32 bits, RF64 beyond.
int waveFormatFor(std::uint64_t frames);

// Writes `dial` to `descriptor`, an empty file that can seek, block by block as
// playing does. Waits without a tone, which playing spends in silence, are
// silence here too. On failure `reason` says why.
bool renderWave(std::string_view dial, int descriptor, std::string &reason);
