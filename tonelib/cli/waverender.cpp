#include "waverender.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "dialplayer.h"
#include "replacingfile.h"
#include "riffheaderwriter.h"
#include "toneclips.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "samples are written as the WAV file holds them");

// RIFF and data sizes are 32 bits; the RIFF size counts the 36 header bytes
// after it as well as the samples.
constexpr std::uint64_t kRiffBytesBeforeSamples = 36;
constexpr std::size_t kRiffHeaderBytes = 44;
constexpr uint32_t kPcmFormatChunkBytes = 16;
constexpr std::size_t kWriteBlockBytes = 64 * 1024;
// Loaded for RF64 only: every render of under 4 GiB, which is every render in
// practice, starts without libsndfile and its seven codec libraries.
constexpr const char *kSndfileLibraryFile = "libsndfile.so.1";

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

// The plain WAV, written front to back: its sizes are known before the first
// sample, so any output takes it, a pipe as well.
class RiffFileSink final : public chimo32::ToneSink
{
public:
    RiffFileSink(int descriptor, std::uint64_t frames)
        : descriptor_(descriptor)
    {
        const auto dataBytes = static_cast<uint32_t>(frames * chimo32::kWaveFrameBytes);
        chimo32::RiffHeaderWriter out { std::span(block_).first(kRiffHeaderBytes) };
        out.tag("RIFF");
        out.u32(kRiffBytesBeforeSamples + dataBytes);
        out.tag("WAVE");
        out.tag("fmt ");
        out.u32(kPcmFormatChunkBytes);
        out.pcmFormat();
        out.tag("data");
        out.u32(dataBytes);
        held_ = kRiffHeaderBytes;
    }

    bool open() override { return reason_.empty(); }
    bool write(std::span<const int16_t> samples) override
    {
        for (auto bytes = std::as_bytes(samples); !bytes.empty() && reason_.empty();) {
            const std::size_t count = std::min(bytes.size(), block_.size() - held_);
            std::ranges::copy(bytes.first(count), block_.begin() + held_);
            held_ += count;
            bytes = bytes.subspan(count);
            if (held_ == block_.size()) {
                flush();
            }
        }
        return reason_.empty();
    }
    bool drain() override { return reason_.empty(); }

    // Writes what is still held.
    bool close()
    {
        flush();
        return reason_.empty();
    }

    const std::string &reason() const { return reason_; }

private:
    void flush()
    {
        if (reason_.empty() && !writeFully(descriptor_, std::span(block_).first(held_))) {
            reason_ = std::strerror(errno);
        }
        held_ = 0;
    }

    int descriptor_;
    std::array<std::byte, kWriteBlockBytes> block_;
    std::size_t held_ = 0;
    std::string reason_;
};

// The libsndfile calls an RF64 render makes.
struct Sndfile
{
    decltype(&sf_open_fd) openFd;
    decltype(&sf_write_short) writeShort;
    decltype(&sf_close) close;
    decltype(&sf_strerror) strerror;
    decltype(&sf_error_number) errorNumber;
};

// It stays loaded: the process ends after its render.
std::optional<Sndfile> loadSndfile(std::string &reason)
{
    if (void *library = dlopen(kSndfileLibraryFile, RTLD_NOW | RTLD_LOCAL)) {
        const Sndfile sndfile {
            reinterpret_cast<decltype(&sf_open_fd)>(dlsym(library, "sf_open_fd")),
            reinterpret_cast<decltype(&sf_write_short)>(dlsym(library, "sf_write_short")),
            reinterpret_cast<decltype(&sf_close)>(dlsym(library, "sf_close")),
            reinterpret_cast<decltype(&sf_strerror)>(dlsym(library, "sf_strerror")),
            reinterpret_cast<decltype(&sf_error_number)>(dlsym(library, "sf_error_number")),
        };
        if (sndfile.openFd && sndfile.writeShort && sndfile.close && sndfile.strerror
            && sndfile.errorNumber) {
            return sndfile;
        }
    }
    const char *error = dlerror();
    reason = error != nullptr ? error : kSndfileLibraryFile;
    return std::nullopt;
}

// RF64 through libsndfile, which completes the header by seeking back to it.
class Rf64FileSink final : public chimo32::ToneSink
{
public:
    Rf64FileSink(const Sndfile &sndfile, int descriptor)
        : sndfile_(sndfile)
    {
        SF_INFO info {};
        info.samplerate = chimo32::kSampleRateHz;
        info.channels = 1;
        info.format = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
        file_ = sndfile_.openFd(descriptor, SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) {
            reason_ = sndfile_.strerror(nullptr);
        }
    }
    Rf64FileSink(const Rf64FileSink &) = delete;
    Rf64FileSink &operator=(const Rf64FileSink &) = delete;
    ~Rf64FileSink() override
    {
        if (file_ != nullptr) {
            sndfile_.close(file_);
        }
    }

    bool open() override { return file_ != nullptr; }
    bool write(std::span<const int16_t> samples) override
    {
        if (file_ == nullptr) {
            return false;
        }
        const auto frames = static_cast<sf_count_t>(samples.size());
        if (sndfile_.writeShort(file_, samples.data(), frames) != frames) {
            reason_ = sndfile_.strerror(file_);
            sndfile_.close(std::exchange(file_, nullptr));
            return false;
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
        // The handle is gone once closed, so the reason comes from the code.
        if (const int error = sndfile_.close(std::exchange(file_, nullptr)); error != 0) {
            reason_ = sndfile_.errorNumber(error);
            return false;
        }
        return true;
    }

    const std::string &reason() const { return reason_; }

private:
    const Sndfile &sndfile_;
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

template<class FileSink>
bool renderIntoFile(std::string_view dial, FileSink &sink, std::string &reason)
{
    if (renderInto(dial, sink) && sink.close()) {
        return true;
    }
    reason = sink.reason();
    return false;
}

bool renderRf64(std::string_view dial, int descriptor, std::string &reason)
{
    const std::optional<Sndfile> sndfile = loadSndfile(reason);
    if (!sndfile) {
        return false;
    }
    Rf64FileSink sink(*sndfile, descriptor);
    return renderIntoFile(dial, sink, reason);
}

// libsndfile writes at the start of a file it can seek in, and rewrites the
// header there at the end, which a file open for appending would add instead.
bool isEmptyFileAtItsStart(int descriptor)
{
    struct stat status;
    const int flags = fcntl(descriptor, F_GETFL);
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0
        && flags >= 0 && (flags & O_APPEND) == 0 && lseek(descriptor, 0, SEEK_CUR) == 0;
}

// Any other output gets the render from an unnamed temporary file, once whole.
bool renderRf64ThroughSpool(std::string_view dial, int output, std::string &reason)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    // The spool's own faults name its folder, which TMPDIR moves, not the output's.
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string spoolName = "the temporary file in "
        + (error ? std::string(tmpdir != nullptr ? tmpdir : "") : folder.string()) + " (TMPDIR)";
    std::string pattern = folder / "chimora.XXXXXX";
    const int spool = error ? -1 : mkostemp(pattern.data(), O_CLOEXEC);
    if (spool < 0) {
        reason = spoolName + ": " + (error ? error.message() : std::strerror(errno));
        return false;
    }
    unlink(pattern.c_str());
    bool copied = false;
    if (!renderRf64(dial, spool, reason)) {
        reason = spoolName + ": " + reason;
    } else {
        copied = lseek(spool, 0, SEEK_SET) == 0 && copyToEnd(spool, output);
        if (!copied) {
            reason = std::strerror(errno);
        }
    }
    close(spool);
    return copied;
}

std::uint64_t framesOf(std::string_view dial)
{
    FrameCounter counter;
    renderInto(dial, counter);
    return counter.frames();
}

bool renderWaveOf(std::string_view dial, std::uint64_t frames, WaveContainer container,
                  int descriptor, std::string &reason)
{
    if (container == WaveContainer::Rf64) {
        return isEmptyFileAtItsStart(descriptor) ? renderRf64(dial, descriptor, reason)
                                                 : renderRf64ThroughSpool(dial, descriptor, reason);
    }
    RiffFileSink sink(descriptor, frames);
    return renderIntoFile(dial, sink, reason);
}

} // namespace

WaveContainer waveContainerFor(std::uint64_t frames)
{
    const bool fitsRiff = frames <= (std::numeric_limits<uint32_t>::max() - kRiffBytesBeforeSamples)
            / chimo32::kWaveFrameBytes;
    return fitsRiff ? WaveContainer::Riff : WaveContainer::Rf64;
}

bool renderWave(std::string_view dial, int descriptor, std::string &reason)
{
    // The player is cheap without a device: a first run only counts the frames,
    // so that the header is known before the first sample.
    const std::uint64_t frames = framesOf(dial);
    return renderWaveOf(dial, frames, waveContainerFor(frames), descriptor, reason);
}

bool renderWave(std::string_view dial, WaveContainer container, int descriptor, std::string &reason)
{
    return renderWaveOf(dial, framesOf(dial), container, descriptor, reason);
}
