#include "chimo32.h"

#include <cerrno>

#include "alsasink.h"

int32_t Chimora(const char *dial)
{
    errno = 0;
    if (dial == nullptr) {
        return 0;
    }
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
