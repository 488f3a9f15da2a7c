// What playing a dial string would send to the device, as a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class WaveContainer {
    Riff, // the plain WAV, its sizes 32 bits
    Rf64, // the same with 64-bit sizes
};

// The container for a render of `frames` frames: RIFF while its sizes fit
// their 32 bits, RF64 beyond.
WaveContainer waveContainerFor(std::uint64_t frames);

// Writes `dial` to `descriptor`, open for writing, block by block as playing
// does. Waits without a tone, which playing spends in silence, are silence
// here too. On failure `reason` says why.
bool renderWave(std::string_view dial, int descriptor, std::string &reason);

// The same in the container given; RIFF holds only what waveContainerFor()
// gives it for.
bool renderWave(std::string_view dial, WaveContainer container, int descriptor,
                std::string &reason);
