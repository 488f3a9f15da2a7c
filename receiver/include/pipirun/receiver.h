// Touch tones back to digits: a DTMF receiver (ITU-T Q.23/Q.24) at 8 kHz, any other rate
// filtered to the telephone band and resampled, files read by libsndfile. No windowing code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace pipirun {

struct HeardDigit
{
    char digit; // 0-9, *, #, A-D
    double startSeconds; // where the tone starts, from the start of the stream
};

struct ReceiverError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct DtmfReceiverOptions
{
    // Interleaved channels in the samples given to process(); each is listened to on its own,
    // and a tone heard on several at once counts once.
    int channels = 1;
    // Pure tones taken out before detection, such as a chime of our own that may sound over
    // the next message. Those at or above 4,000 Hz never reach the detector anyway.
    std::vector<double> rejectedTonesHz;
};

class DtmfReceiver
{
public:
    using DigitHandler = std::function<void(const HeardDigit &)>;
    using Options = DtmfReceiverOptions;

    static constexpr int kMaxChannels = 64;

    // The input rates taken: below the lowest, the highest tone (1,633 Hz) is past the Nyquist
    // frequency; above the highest, no sound card records and the resampler cannot be set up
    // in bounded time.
    static constexpr double kMinRateHz = 4000;
    static constexpr double kMaxRateHz = 768000;
    // Each tone at this level at least (-42 dBm0 with full scale at +3 dBm0, ITU-T G.711).
    static constexpr double kMinToneLevelDbfs = -45;

    // onDigit is called from process() and finish(), once per tone, as soon as the detector
    // is sure of it (about 40 ms into the tone). Throws ReceiverError for a rate outside
    // kMinRateHz to kMaxRateHz or one the resampler cannot take, for a channel count outside
    // 1 to kMaxChannels, and for a rejected tone that is not a positive frequency.
    DtmfReceiver(double inputRateHz, DigitHandler onDigit, Options options = {});
    ~DtmfReceiver();
    DtmfReceiver(const DtmfReceiver &) = delete;
    DtmfReceiver &operator=(const DtmfReceiver &) = delete;

    // Interleaved frames of Options::channels samples, -1 to 1 (beyond, infinities included, is
    // clipped; NaN is silence), in blocks of any size, even one that splits a frame.
    void process(std::span<const float> samples);
    // The same in 16-bit samples, full scale 32,768.
    void process(std::span<const std::int16_t> samples);
    // Flushes the resampler at the end of the stream; process() may not follow.
    void finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

struct AudioFileSummary
{
    double sampleRateHz = 0;
    std::int64_t framesRead = 0;
    // The header promised more frames than the file holds (a cut-off recording).
    bool endedEarly = false;
    // Where the first damaged stretch began, which was skipped; negative when none was.
    double firstDamageSeconds = -1;
};

struct AudioFileError : ReceiverError
{
    enum class Kind {
        CannotOpen, // missing, not permitted, a folder
        NotAudio, // no format that can be read, or a header that cannot be used
        ReadFailed, // the system failed midway
        Stalled, // a FIFO, pipe or device gave nothing for the stall limit
        Cancelled,
    };

    AudioFileError(Kind kind, const std::string &what)
        : ReceiverError(what)
        , kind(kind)
    {
    }

    Kind kind;
};

struct AudioFileProgress
{
    double secondsRead = 0; // of the recording, from its start
    // Of the file's bytes, 0 to 1; negative for a stream, whose length is not known.
    double fractionRead = -1;
};

struct AudioFileOptions
{
    // Checked between blocks and while waiting on a stream; a request ends the decoding with
    // AudioFileError::Kind::Cancelled.
    std::stop_token stop;
    // How long a FIFO, pipe or device may give nothing, its writer included, before decoding
    // gives up on it. A regular file is never waited on.
    std::chrono::milliseconds stallLimit = std::chrono::seconds(10);
    // Called on the decoding thread after each block read, a few hundred times a second on a
    // fast disk; may request the stop.
    std::function<void(const AudioFileProgress &)> onProgress = {};
};

// Decodes a whole file (WAV, FLAC, Ogg and whatever else libsndfile reads; any rate; every
// channel, a tone on several at once counted once), or a stream of one through a FIFO, pipe or
// device, calling onDigit as the digits are heard. A damaged FLAC frame is skipped. Throws
// AudioFileError when the file cannot be opened or is not audio, when reading fails midway, stalls
// or is cancelled, and ReceiverError for a sample rate outside DtmfReceiver's range.
AudioFileSummary decodeAudioFile(const std::string &path, const DtmfReceiver::DigitHandler &onDigit,
                                 const AudioFileOptions &options = {});
std::vector<HeardDigit> decodeAudioFile(const std::string &path,
                                        const AudioFileOptions &options = {});

} // namespace pipirun
