#include "replacingfile.h"
#include "signalcleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kCopyBlockBytes = 64 * 1024;

// The mode a file created by open() with 0666 would get; mkstemp() gives 0600.
mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The destination's name between a dot and mkostemp's six characters, cut where the whole
// would pass a file name's limit, at the start of a UTF-8 character.
std::string temporaryName(const std::string &name)
{
    constexpr std::string_view kSuffix = ".XXXXXX";
    std::size_t kept = std::min(name.size(), NAME_MAX - 1 - kSuffix.size());
    while (kept > 0 && kept < name.size()
           && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return "." + name.substr(0, kept) + std::string(kSuffix);
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path destination)
    : destination_(std::move(destination))
{
    // A device, FIFO or socket is no file to put in place: it is written to, also through a
    // link (/dev/fd/3 is one, to whatever the shell opened). A link to a file is replaced.
    struct stat existing;
    if (::stat(destination_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)
        && !S_ISDIR(existing.st_mode)) {
        inPlace_ = true;
        descriptor_ = ::open(destination_.c_str(), O_WRONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            fail(errno);
        }
        return;
    }
    std::string pattern = destination_.parent_path() / temporaryName(destination_.filename());
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        fail(errno);
        return;
    }
    temporary_ = pattern;
    setTemporary(temporary_);
    if (fchmod(descriptor_, newFileMode()) != 0) {
        fail(errno);
    }
}

ReplacingFile::~ReplacingFile()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (!committed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
        clearTemporary();
    }
}

bool ReplacingFile::writeAll(std::span<const std::byte> bytes)
{
    return descriptor_ >= 0 && (writeFully(descriptor_, bytes) || fail(errno));
}

bool ReplacingFile::commit()
{
    if (descriptor_ < 0) {
        return false;
    }
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) {
        return fail(errno);
    }
    if (inPlace_) {
        return true;
    }
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        return fail(errno);
    }
    clearTemporary();
    committed_ = true;
    return true;
}

bool ReplacingFile::fail(int errorNumber)
{
    if (!error_) {
        error_ = std::error_code(errorNumber, std::generic_category());
    }
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
    return false;
}

bool writeFully(int descriptor, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool copyToEnd(int from, int to)
{
    std::array<std::byte, kCopyBlockBytes> block;
    for (;;) {
        const ssize_t read = ::read(from, block.data(), block.size());
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return read == 0;
        }
        if (!writeFully(to, std::span(block).first(static_cast<std::size_t>(read)))) {
            return false;
        }
    }
}
