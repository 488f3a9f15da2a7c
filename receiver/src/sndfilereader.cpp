#include "audiosource.h"
#include "framereader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spandsp/telephony.h>
// telephony.h first: g711.h needs its types and bit_operations.h its top_bit().
#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pipirun {

namespace {

using Kind = AudioFileError::Kind;

struct SndfileCloser
{
    void operator()(SNDFILE *file) const { sf_close(file); }
};

// A streamed WAV (ffmpeg's pipe output, a recorder that never came back to its header)
// gives its sizes as 0xFFFFFFFF: unknown, not more than the file holds.
constexpr std::string_view kUnknownSize = ": 4294967295";

std::string logOf(SNDFILE *file)
{
    std::string log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    log.resize(log.find('\0'));
    return log;
}

// libsndfile reads a cut-off file as a shorter one and notes in its log, for each chunk whose
// header claims more than the file holds, the size it "should be".
bool headerClaimsMoreThanTheFileHolds(const std::string &log)
{
    for (std::size_t start = 0; start < log.size();) {
        std::size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end;
        const std::string_view line(log.data() + start, end - start);
        if (line.find("(should be") != std::string_view::npos
            && line.find(kUnknownSize) == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// spandsp's G.711 expansion of a µ-law and of an A-law byte, at the full scale libsndfile
// gives, looked up by byte: a whole block is expanded here from the file's bytes, where
// libsndfile goes through a buffer of its own a few thousand samples at a time.
using ExpansionTable = std::array<std::int16_t, 256>;

template<typename Expand> ExpansionTable expansionTable(Expand expand)
{
    ExpansionTable table {};
    for (std::size_t code = 0; code < table.size(); ++code) {
        table[code] = expand(static_cast<std::uint8_t>(code));
    }
    return table;
}

const ExpansionTable kMuLaw = expansionTable(&ulaw_to_linear);
const ExpansionTable kALaw = expansionTable(&alaw_to_linear);

const ExpansionTable *expansionOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_ULAW:
        return &kMuLaw;
    case SF_FORMAT_ALAW:
        return &kALaw;
    default:
        return nullptr;
    }
}

// Our own words for what libsndfile's codes mean.
std::string openFailure(const AudioSource &source)
{
    switch (sf_error(nullptr)) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "not audio in a format that can be read (WAV, FLAC, Ogg and others)";
    case SF_ERR_SYSTEM:
        return std::string("cannot be read: ") + sf_strerror(nullptr);
    case SF_ERR_MALFORMED_FILE:
        return "the header of the audio is damaged";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "the audio is in an encoding that cannot be read";
    default:
        return source.isStream()
            ? "the header cannot be read from a pipe or FIFO; give the recording as a file"
            : "the header of the audio cannot be read";
    }
}

// libsndfile closes the descriptor when an open fails, even when told not to, and the
// source closes it again later: by then the number may belong to another thread's file.
// Given a copy of its own, it closes that one in every case (a copy shares the offset).
SNDFILE *openOwnCopy(const AudioSource &source, SF_INFO &info)
{
    const int copy = ::fcntl(source.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw AudioFileError(Kind::CannotOpen, source.path() + ": " + std::strerror(errno));
    }
    return sf_open_fd(copy, SFM_READ, &info, SF_TRUE);
}

class SndfileReader final : public FrameReader
{
public:
    explicit SndfileReader(AudioSource &source)
        : source_(source)
        , file_(openOwnCopy(source, info_))
    {
        if (!file_) {
            // A stream cut short by a stall or a stop has the real reason.
            source.throwIfInterrupted();
            throw AudioFileError(Kind::NotAudio, source.path() + ": " + openFailure(source));
        }
        const std::string log = logOf(file_.get());
        // A stream whose length the format keeps at its end (Ogg) is given as the largest count.
        sizeUnknown_ = log.find("data " + std::string(kUnknownSize)) != std::string::npos
            || info_.frames == SF_COUNT_MAX;
        claimsMore_ = headerClaimsMoreThanTheFileHolds(log);
    }

    double rateHz() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }

    std::int64_t read(float *interleaved, std::int64_t frames) override
    {
        return checked(sf_readf_float(file_.get(), interleaved, frames));
    }

    bool holdsShortSamples() const override
    {
        switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
        }
    }

    std::int64_t read(std::int16_t *interleaved, std::int64_t frames) override
    {
        const ExpansionTable *expansion = expansionOf(info_.format);
        if (!expansion) {
            return checked(sf_readf_short(file_.get(), interleaved, frames));
        }
        const auto channels = static_cast<std::size_t>(info_.channels);
        codes_.resize(static_cast<std::size_t>(frames) * channels);
        const std::int64_t bytes = checked(
            sf_read_raw(file_.get(), codes_.data(), static_cast<sf_count_t>(codes_.size())));
        // A frame cut off at the end is left out, as libsndfile's own reading leaves it.
        const auto whole = static_cast<std::size_t>(bytes) / channels;
        std::transform(codes_.begin(),
                       codes_.begin() + static_cast<std::ptrdiff_t>(whole * channels), interleaved,
                       [expansion](std::uint8_t code) { return (*expansion)[code]; });
        return static_cast<std::int64_t>(whole);
    }

    bool endedEarly(std::int64_t framesRead) const override
    {
        return claimsMore_ || (!sizeUnknown_ && framesRead < info_.frames);
    }

private:
    std::int64_t checked(sf_count_t count) const
    {
        if (count <= 0 && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
            source_.throwIfInterrupted();
            throw AudioFileError(Kind::ReadFailed,
                                 source_.path()
                                     + ": reading failed midway: " + sf_strerror(file_.get()));
        }
        return count > 0 ? count : 0;
    }

    AudioSource &source_;
    SF_INFO info_ {};
    std::unique_ptr<SNDFILE, SndfileCloser> file_;
    bool sizeUnknown_ = false;
    bool claimsMore_ = false;
    std::vector<std::uint8_t> codes_; // G.711 bytes as they are in the file
};

} // namespace

std::unique_ptr<FrameReader> openSndfileReader(AudioSource &source)
{
    return std::make_unique<SndfileReader>(source);
}

std::unique_ptr<FrameReader> openFrameReader(AudioSource &source)
{
    return source.startsWith("fLaC") ? openFlacReader(source) : openSndfileReader(source);
}

} // namespace pipirun
