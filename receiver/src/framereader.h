// The frames of an audio file, whatever reads them: libFLAC for native FLAC, which goes on
// past a damaged frame where libsndfile stops, and libsndfile for everything else.
#pragma once

#include <cstdint>
#include <memory>

namespace pipirun {

class AudioSource;

class FrameReader
{
public:
    virtual ~FrameReader() = default;

    virtual double rateHz() const = 0;
    virtual int channels() const = 0;
    // Up to `frames` frames into `interleaved`, 0 at the end. Throws AudioFileError when
    // reading fails.
    virtual std::int64_t read(float *interleaved, std::int64_t frames) = 0;
    // Whether the samples are integers of 16 bits or fewer, which read(std::int16_t *) gives
    // without a conversion to floating point.
    virtual bool holdsShortSamples() const { return false; }
    // As read(float *), full scale 32,768; only where holdsShortSamples().
    virtual std::int64_t read(std::int16_t * /*interleaved*/, std::int64_t /*frames*/) { return 0; }
    // Once read() has given 0: whether the header promised more than came.
    virtual bool endedEarly(std::int64_t framesRead) const = 0;
    // The frame where the first damaged stretch began; negative when none was skipped.
    virtual std::int64_t firstDamagedFrame() const { return -1; }
};

// Throws AudioFileError when the source holds no audio that can be read.
std::unique_ptr<FrameReader> openFrameReader(AudioSource &source);

std::unique_ptr<FrameReader> openSndfileReader(AudioSource &source);
std::unique_ptr<FrameReader> openFlacReader(AudioSource &source);

} // namespace pipirun
