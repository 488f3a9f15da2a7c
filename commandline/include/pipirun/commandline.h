// What the command-line tools share: their exit codes, the layout of their messages on
// standard error, and writing a buffer whole.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace pipirun::commandline {

// Every tool ends with one of these.
inline constexpr int kExitSuccess = 0;
// Nothing to do or nothing heard: an empty message, a message none of whose characters has a
// code, no digits, no touch tones.
inline constexpr int kExitNothingToDo = 1;
// Bad usage, or input that is not what the tool reads: invalid UTF-8, a character that is not
// a digit, a file that is not audio, a dial string with nothing to play.
inline constexpr int kExitBadInput = 2;
// Input that cannot be read or output that cannot be written: a file, standard input or
// output, the sound output, the capture device.
inline constexpr int kExitInputOutput = 3;

// A closed pipe is a write error like any other, reported with its exit code and not a
// silent death by SIGPIPE. First thing in main().
inline void reportBrokenPipesAsWriteErrors()
{
    std::signal(SIGPIPE, SIG_IGN);
}

// "pipirun-encode: cannot read standard input: Is a directory (標準入力を読めません)"
inline void reportFailure(std::string_view program, std::string_view english,
                          std::string_view japanese)
{
    std::fprintf(stderr, "%.*s: %.*s (%.*s)\n", int(program.size()), program.data(),
                 int(english.size()), english.data(), int(japanese.size()), japanese.data());
}

// reportFailure with errno's reason after `english`; errno is read before anything can
// change it.
inline void reportSystemFailure(std::string_view program, std::string_view english,
                                std::string_view japanese)
{
    const std::string reason = std::strerror(errno);
    reportFailure(program, std::string(english) + ": " + reason, japanese);
}

// False with errno set when the bytes cannot all be written.
inline bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace pipirun::commandline
