/* Tone dialer: plays a dial string as touch tones through the sound output. */
#ifndef CHIMO32_H
#define CHIMO32_H

#include <stdint.h>

#if defined(__GNUC__)
#define CHIMO32_API __attribute__((visibility("default")))
#else
#define CHIMO32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Plays `dial`, a NUL-terminated string of 8-bit characters, one byte at a
 * time: "0" to "9", "*" and "#" sound as 100 ms touch tones, "@", "$" and "%"
 * wait 1, 5 and 10 seconds, every other byte is skipped. Returns when the last
 * tone has been heard: 1 when the whole string was played, 0 when `dial` is
 * null or the sound output could not be opened or failed. errno is then the
 * cause (0 for a null `dial`); after a success it is 0.
 *
 * Safe to call from several threads: calls made at once within one process
 * are played one after the other, each whole, in no set order, and each
 * returns when its own string has been played. Calls from separate processes
 * are not ordered and may sound together.
 */
CHIMO32_API int32_t Chimora(const char *dial);

/* The version of this interface: 1. */
CHIMO32_API int32_t GetChimoraVersion(void);

/* For callers that bind the library at run time (dlopen, dlsym). */
typedef int32_t (*ChimoraFunction)(const char *dial);
typedef int32_t (*GetChimoraVersionFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* CHIMO32_H */
