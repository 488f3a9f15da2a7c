#include "chimo32.h"

#include <cerrno>
#include <mutex>

#include "alsasink.h"

namespace {

// One dial string at a time per process: two streams opened at once would
// mix their tones on the device into digits nobody keyed.
std::mutex playbackMutex;

} // namespace

int32_t Chimora(const char *dial)
{
    errno = 0;
    if (dial == nullptr) {
        return 0;
    }
    const std::lock_guard lock(playbackMutex);
    if (!chimo32::playOnSoundOutput(dial)) {
        return 0;
    }
    // alsa-lib leaves errno set on paths that succeed.
    errno = 0;
    return 1;
}

int32_t GetChimoraVersion(void)
{
    return 1;
}
