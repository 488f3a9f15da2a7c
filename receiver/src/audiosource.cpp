#include "audiosource.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pipirun {

namespace {

constexpr std::size_t kPumpBlockBytes = 64 * 1024;
// The longest magic a reader looks for at the start ("fLaC").
constexpr std::size_t kFormatMagicBytes = 4;

using Kind = AudioFileError::Kind;

std::string systemReason()
{
    return std::strerror(errno);
}

std::string durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

} // namespace

AudioSource::AudioSource(const std::string &path, std::stop_token stop,
                         std::chrono::milliseconds stallLimit)
    : path_(path)
{
    // Without O_NONBLOCK, opening a FIFO waits for its writer, which may never come.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw AudioFileError(Kind::CannotOpen, path + ": " + systemReason());
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const std::string reason = systemReason();
        ::close(fd);
        throw AudioFileError(Kind::CannotOpen, path + ": " + reason);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        throw AudioFileError(Kind::CannotOpen, path + ": a folder, not a file");
    }
    if (S_ISREG(status.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        readEnd_ = fd;
        regularFileBytes_ = status.st_size;
        return;
    }

    // A socket, not a pipe: a send to a reader that has given up fails instead of raising
    // SIGPIPE, and libsndfile reads either as a stream.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0
        || (wakeUp_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        const std::string reason = systemReason();
        ::close(fd);
        throw AudioFileError(Kind::CannotOpen, path + ": " + reason);
    }
    readEnd_ = ends[0];
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const int wakeUp = wakeUp_;
    stopForwarder_.emplace(stop, [wakeUp] { ::eventfd_write(wakeUp, 1); });
    pump_ = std::jthread(
        [this, fd, sink = ends[1], stallLimit](std::stop_token) { pump(fd, sink, stallLimit); });
}

AudioSource::~AudioSource()
{
    stopForwarder_.reset();
    if (pump_.joinable()) {
        ::eventfd_write(wakeUp_, 1);
        pump_.join();
    }
    if (wakeUp_ >= 0) {
        ::close(wakeUp_);
    }
    ::close(readEnd_);
}

double AudioSource::fractionRead() const
{
    if (regularFileBytes_ < 0) {
        return -1;
    }
    if (regularFileBytes_ == 0) {
        return 1;
    }
    // The readers read the descriptor itself, so its offset is how far they have come.
    const auto offset = ::lseek(readEnd_, 0, SEEK_CUR);
    return std::clamp(static_cast<double>(offset) / static_cast<double>(regularFileBytes_), 0.0,
                      1.0);
}

bool AudioSource::startsWith(std::string_view magic) const
{
    std::vector<char> head(magic.size());
    ssize_t count;
    do {
        count = isStream() ? ::recv(readEnd_, head.data(), head.size(), MSG_PEEK | MSG_WAITALL)
                           : ::pread(readEnd_, head.data(), head.size(), 0);
    } while (count < 0 && errno == EINTR);
    return count == static_cast<ssize_t>(magic.size())
        && std::string_view(head.data(), head.size()) == magic;
}

void AudioSource::throwIfInterrupted() const
{
    const std::lock_guard lock(mutex_);
    if (interruption_) {
        throw *interruption_;
    }
}

void AudioSource::interrupt(AudioFileError error)
{
    const std::lock_guard lock(mutex_);
    interruption_ = std::move(error);
}

void AudioSource::pump(int source, int sink, std::chrono::milliseconds stallLimit)
{
    const auto cancelled = [this] { interrupt({ Kind::Cancelled, path_ + ": cancelled" }); };
    // False once the reader is gone or a stop is requested.
    const auto forward = [&](const char *bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t sent = ::send(sink, bytes, count, MSG_NOSIGNAL);
            if (sent >= 0) {
                bytes += sent;
                count -= static_cast<std::size_t>(sent);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                return false;
            }
            std::array<pollfd, 2> waits { { { sink, POLLOUT, 0 }, { wakeUp_, POLLIN, 0 } } };
            if (::poll(waits.data(), waits.size(), -1) > 0 && waits[1].revents != 0) {
                cancelled();
                return false;
            }
        }
        return true;
    };

    std::vector<char> block(kPumpBlockBytes);
    // The stream's first bytes are held back until there are enough to tell its format by:
    // a reader peeks at them, and a peek does not wait for more than has come.
    std::size_t held = 0;
    bool headSent = false;
    for (;;) {
        // A FIFO that has never had a writer is not readable, so this also bounds the wait for one.
        std::array<pollfd, 2> waits { { { source, POLLIN, 0 }, { wakeUp_, POLLIN, 0 } } };
        const int ready = ::poll(waits.data(), waits.size(), static_cast<int>(stallLimit.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            interrupt({ Kind::ReadFailed, path_ + ": " + systemReason() });
            break;
        }
        if (waits[1].revents != 0) {
            cancelled();
            break;
        }
        if (ready == 0) {
            interrupt({ Kind::Stalled,
                        path_ + ": nothing arrived for " + durationText(stallLimit)
                            + " (a FIFO or pipe without a writer, or one that stopped writing)" });
            break;
        }
        const ssize_t count = ::read(source, block.data() + held, block.size() - held);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count < 0) {
            interrupt({ Kind::ReadFailed, path_ + ": " + systemReason() });
            break;
        }
        held += static_cast<std::size_t>(count);
        if (count > 0 && !headSent && held < kFormatMagicBytes) {
            continue;
        }
        if (held > 0 && !forward(block.data(), held)) {
            break;
        }
        held = 0;
        headSent = true;
        if (count == 0) {
            break;
        }
    }
    ::close(sink);
    ::close(source);
}

} // namespace pipirun
