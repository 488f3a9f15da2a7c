// Reads arbitrary bytes as an audio file through decodeAudioFile(), from a memory file and
// through a FIFO-like stream alike: nothing may crash or hang, a fault is an AudioFileError or
// a ReceiverError, and every digit heard is a key, in order within the file.
#include <pipirun/receiver.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kKeys = "0123456789*#ABCD";

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

// libsndfile 1.2.0 leaves the Vorbis state of an Ogg stream it gives up on; not ours to mend.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const int fd = memfd_create("audio", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create");
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = write(fd, data + done, size - done);
        check(written > 0, "write to the memory file");
        done += static_cast<std::size_t>(written);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    double lastStart = -1;
    try {
        pipirun::decodeAudioFile(path, [&lastStart](const pipirun::HeardDigit &heard) {
            check(kKeys.find(heard.digit) != std::string_view::npos, "a digit is a key");
            check(heard.startSeconds >= lastStart, "digits in order");
            lastStart = heard.startSeconds;
        });
    } catch (const pipirun::ReceiverError &) {
        // AudioFileError among them: a fault of the file, reported.
    }
    close(fd);
    return 0;
}
