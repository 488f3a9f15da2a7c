/*
 * Decodes FLAC from an open descriptor into interleaved floats, handed out on request. libFLAC
 * works by callbacks: each call to its process functions pulls bytes through one static function
 * and pushes the header, decoded blocks or errors into others, which find the reader through the
 * client pointer. Blocks rarely match the size a caller asks for, so they wait in a buffer that is
 * drained before the next one is decoded. The callbacks record failures in members, and the
 * calling methods turn these into exceptions once libFLAC has returned.
 */
#include "audiosource.h"
#include "framereader.h"

#include <FLAC/stream_decoder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace pipirun {

namespace {

using Kind = AudioFileError::Kind;

struct DecoderDeleter
{
    void operator()(FLAC__StreamDecoder *decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// libFLAC finds the next frame's sync code after a damaged one by itself; it only reports.
class FlacReader final : public FrameReader
{
public:
    explicit FlacReader(AudioSource &source)
        : source_(source)
        , decoder_(FLAC__stream_decoder_new())
    {
        // The decoder keeps this as its client pointer, so the reader must stay at one address for
        // as long as the decoder lives.
        if (!decoder_
            || FLAC__stream_decoder_init_stream(
                   decoder_.get(), &FlacReader::readBytes, nullptr, nullptr, nullptr, nullptr,
                   &FlacReader::takeFrame, &FlacReader::takeMetadata, &FlacReader::noteError, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            throw AudioFileError(Kind::ReadFailed,
                                 source.path() + ": the FLAC decoder cannot start");
        }
        // The result is not looked at: the fields that the callbacks filled in tell a failed read
        // from a missing or unusable header.
        FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get());
        throwIfReadFailed();
        if (rateHz_ <= 0) {
            source.throwIfInterrupted();
            throw AudioFileError(Kind::NotAudio,
                                 source.path() + ": the header of the FLAC audio is damaged");
        }
    }

    double rateHz() const override { return rateHz_; }
    int channels() const override { return channels_; }

    // Decodes only when less than one whole frame is waiting, so a call may give fewer frames than
    // asked for. With a stereo block of 4096 frames and requests for 1000, four calls give 1000
    // each and the fifth gives 96.
    std::int64_t read(float *interleaved, std::int64_t frames) override
    {
        while (decoded_.size() - taken_ < static_cast<std::size_t>(channels_) && !ended()) {
            // Less than one frame is left here, so the erase moves next to nothing; taken_ must go
            // back to 0 with it.
            decoded_.erase(decoded_.begin(),
                           decoded_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
            if (!FLAC__stream_decoder_process_single(decoder_.get())) {
                break;
            }
        }
        throwIfReadFailed();
        const std::size_t available
            = (decoded_.size() - taken_) / static_cast<std::size_t>(channels_);
        const std::size_t count = std::min(available, static_cast<std::size_t>(frames));
        const std::size_t samples = count * static_cast<std::size_t>(channels_);
        std::copy_n(decoded_.begin() + static_cast<std::ptrdiff_t>(taken_), samples, interleaved);
        taken_ += samples;
        return static_cast<std::int64_t>(count);
    }

    bool endedEarly(std::int64_t framesRead) const override
    {
        // Frames lost to damage are reported as damage, not as a cut.
        return firstDamagedFrame_ < 0 && totalFrames_ > 0
            && static_cast<std::uint64_t>(framesRead) < totalFrames_;
    }

    std::int64_t firstDamagedFrame() const override { return firstDamagedFrame_; }

private:
    // The states in which decoding gets no further. process_single still returns true at the end
    // of the stream, so without this test the loop in read would not stop.
    bool ended() const
    {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_.get());
        return state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
            || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
    }

    void throwIfReadFailed() const
    {
        if (!readFailure_.empty()) {
            throw AudioFileError(Kind::ReadFailed, source_.path() + ": " + readFailure_);
        }
    }

    static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder *, FLAC__byte bytes[],
                                                   size_t *count, void *self)
    {
        auto &reader = *static_cast<FlacReader *>(self);
        ssize_t got;
        do {
            // A signal may interrupt the read before any byte arrives; that is no failure, so it
            // is tried again.
            got = ::read(reader.source_.descriptor(), bytes, *count);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            reader.readFailure_ = std::strerror(errno);
            *count = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *count = static_cast<size_t>(got);
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus takeFrame(const FLAC__StreamDecoder *,
                                                    const FLAC__Frame *frame,
                                                    const FLAC__int32 *const channels[], void *self)
    {
        auto &reader = *static_cast<FlacReader *>(self);
        const unsigned frameChannels = frame->header.channels;
        // Samples with another channel count would shift the interleaving of everything after
        // them.
        if (reader.channels_ <= 0 || frameChannels != static_cast<unsigned>(reader.channels_)) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE; // a frame that disagrees with the
                                                               // header
        }
        // Full scale becomes 1: at 16 bits the divisor is 32768, so -32768 gives -1 and 32767 just
        // under 1.
        const float scale = 1.0f / static_cast<float>(1u << (frame->header.bits_per_sample - 1));
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            for (unsigned channel = 0; channel < frameChannels; ++channel) {
                reader.decoded_.push_back(static_cast<float>(channels[channel][i]) * scale);
            }
        }
        reader.framesDecoded_ += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void takeMetadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata,
                             void *self)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
            return;
        }
        auto &reader = *static_cast<FlacReader *>(self);
        reader.rateHz_ = metadata->data.stream_info.sample_rate;
        reader.channels_ = static_cast<int>(metadata->data.stream_info.channels);
        reader.totalFrames_ = metadata->data.stream_info.total_samples;
    }

    static void noteError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *self)
    {
        auto &reader = *static_cast<FlacReader *>(self);
        // Only the first error counts, placed at the number of frames decoded before it.
        if (reader.firstDamagedFrame_ < 0) {
            reader.firstDamagedFrame_ = reader.framesDecoded_;
        }
    }

    AudioSource &source_;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
    double rateHz_ = 0;
    int channels_ = 0;
    std::uint64_t totalFrames_ = 0; // 0 when the header does not say
    std::vector<float> decoded_;
    // Samples, not frames, already handed out from the front of decoded_.
    std::size_t taken_ = 0;
    std::int64_t framesDecoded_ = 0;
    std::int64_t firstDamagedFrame_ = -1;
    std::string readFailure_;
};

} // namespace

// The reader keeps a reference to source, which must outlive it.
std::unique_ptr<FrameReader> openFlacReader(AudioSource &source)
{
    return std::make_unique<FlacReader>(source);
}

} // namespace pipirun
