/*
 * Keeps the path of one unfinished file in a static buffer and deletes that file when a stop
 * signal arrives. ReplacingFile stores the path once its temporary exists and clears it after
 * renaming or unlinking it; the handler reads the same buffer, where an empty string means there
 * is nothing to remove. Both updates hold the stop signals back, so the handler does not meet a
 * half-copied path. The handler then restores the default action and raises the signal again, so
 * the parent process sees a death by that signal.
 */
#include "signalcleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

struct StopSignal
{
    int number;
    std::string_view name;
};

constexpr std::array kStopSignals = {
    StopSignal { SIGINT, "SIGINT" },
    StopSignal { SIGTERM, "SIGTERM" },
    StopSignal { SIGHUP, "SIGHUP" },
};

// Written only with the stop signals blocked, read only by their handler.
char temporaryPath[PATH_MAX];

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal &signal : kStopSignals) {
        sigaddset(&set, signal.number);
    }
    return set;
}

void say(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        // A failed write ends the message quietly, since the handler still has to raise the signal
        // again.
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Only async-signal-safe calls.
void stop(int number)
{
    std::string_view name = "a signal";
    for (const StopSignal &signal : kStopSignals) {
        if (signal.number == number) {
            name = signal.name;
        }
    }
    if (temporaryPath[0] != '\0') {
        ::unlink(temporaryPath);
        say("chimora: ");
        say(name);
        say(" で止まりました。書きかけのファイル ");
        say(temporaryPath);
        say(" を消しました\nchimora: stopped by ");
        say(name);
        say("; removed the unfinished file ");
        say(temporaryPath);
        say("\n");
    }
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// Holds the stop signals back for a scope. The destructor restores the earlier mask instead of
// unblocking, so signals the caller had blocked stay blocked; one that arrived meanwhile is
// delivered then.
class StopSignalsBlocked
{
public:
    StopSignalsBlocked()
    {
        const sigset_t set = stopSignalSet();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~StopSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked &) = delete;
    StopSignalsBlocked &operator=(const StopSignalsBlocked &) = delete;

private:
    sigset_t previous_;
};

} // namespace

void removeTemporaryOnSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = stop;
    // Keeps a second stop signal from interrupting the handler; the one it raises itself stays
    // pending until it returns.
    action.sa_mask = stopSignalSet();
    for (const StopSignal &signal : kStopSignals) {
        struct sigaction previous
        {
        };
        // A signal ignored by whoever started the program stays ignored.
        if (sigaction(signal.number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signal.number, &action, nullptr);
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

void setTemporary(const std::filesystem::path &path)
{
    const StopSignalsBlocked blocked;
    const std::string &text = path.native();
    // One byte is kept for the terminating null.
    const std::size_t length = std::min(text.size(), sizeof temporaryPath - 1);
    std::memcpy(temporaryPath, text.data(), length);
    temporaryPath[length] = '\0';
}

void clearTemporary()
{
    const StopSignalsBlocked blocked;
    temporaryPath[0] = '\0';
}
