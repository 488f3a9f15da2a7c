#include "waverender.h"

#include <sndfile.h>

#include <limits>

#include "dialplayer.h"
#include "toneclips.h"

namespace {

// RIFF and data sizes are 32 bits; the RIFF size counts the 36 header bytes
// after it as well as the samples.
constexpr std::uint64_t kRiffBytesBeforeSamples = 36;
constexpr std::uint64_t kFrameBytes = sizeof(int16_t);

class FrameCounter final : public chimo32::ToneSink
{
public:
    bool open() override { return true; }
    bool write(std::span<const int16_t> samples) override
    {
        frames_ += samples.size();
        return true;
    }
    bool drain() override { return true; }

    std::uint64_t frames() const { return frames_; }

private:
    std::uint64_t frames_ = 0;
};

class WaveFileSink final : public chimo32::ToneSink
{
public:
    WaveFileSink(int descriptor, std::uint64_t frames)
    {
        SF_INFO info {};
        info.samplerate = chimo32::kSampleRateHz;
        info.channels = 1;
        info.format = waveFormatFor(frames);
        file_ = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) {
            reason_ = sf_strerror(nullptr);
        }
    }
    WaveFileSink(const WaveFileSink &) = delete;
    WaveFileSink &operator=(const WaveFileSink &) = delete;
    ~WaveFileSink() override
    {
        if (file_ != nullptr) {
            sf_close(file_);
        }
    }

    bool open() override { return file_ != nullptr; }
    bool write(std::span<const int16_t> samples) override
    {
        if (file_ == nullptr) {
            return false;
        }
        const auto frames = static_cast<sf_count_t>(samples.size());
        if (sf_write_short(file_, samples.data(), frames) != frames) {
            return fail();
        }
        return true;
    }
    bool drain() override { return file_ != nullptr; }

    // Writes the header's final sizes.
    bool close()
    {
        if (file_ == nullptr) {
            return false;
        }
        const bool closed = sf_close(file_) == 0;
        if (!closed) {
            reason_ = sf_strerror(file_);
        }
        file_ = nullptr;
        return closed;
    }

    const std::string &reason() const { return reason_; }

private:
    bool fail()
    {
        reason_ = sf_strerror(file_);
        sf_close(file_);
        file_ = nullptr;
        return false;
    }

    SNDFILE *file_ = nullptr;
    std::string reason_;
};

// A dial string without a tone never opens the output: playing waits in
// silence, and the file holds that silence.
class SilenceForWaits final : public chimo32::Sleeper
{
public:
    explicit SilenceForWaits(chimo32::ToneSink &sink)
        : sink_(sink)
    {
    }

    void sleepFor(std::chrono::milliseconds duration) override
    {
        written_ = written_ && chimo32::writeSilence(sink_, chimo32::framesFor(duration));
    }

    bool written() const { return written_; }

private:
    chimo32::ToneSink &sink_;
    bool written_ = true;
};

bool renderInto(std::string_view dial, chimo32::ToneSink &sink)
{
    SilenceForWaits waits(sink);
    return chimo32::playDialString(dial, sink, waits) && waits.written();
}

} // namespace

int waveFormatFor(std::uint64_t frames)
{
    const bool fitsRiff
        = frames <= (std::numeric_limits<uint32_t>::max() - kRiffBytesBeforeSamples) / kFrameBytes;
    return (fitsRiff ? SF_FORMAT_WAV : SF_FORMAT_RF64) | SF_FORMAT_PCM_16;
}

bool renderWave(std::string_view dial, int descriptor, std::string &reason)
{
    // The player is cheap without a device: a first run only counts the frames,
    // so that the header's format is known before the first sample.
    FrameCounter counter;
    renderInto(dial, counter);
    WaveFileSink sink(descriptor, counter.frames());
    if (renderInto(dial, sink) && sink.close()) {
        return true;
    }
    reason = sink.reason();
    return false;
}
