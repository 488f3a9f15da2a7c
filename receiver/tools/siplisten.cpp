/*
 * Answers SIP calls and prints the pages they carry to standard output until a signal ends the
 * wait. Control runs through blocked signals: the calling thread masks them, starts the agent,
 * then sits in sigwait, while callbacks and the registering thread wake it with kill on their own
 * process. The callbacks and the calling thread share one PagePrinter, whose mutex guards both the
 * output and the counters that later choose the exit code. The mask must be set before any thread
 * starts, since threads inherit it.
 */
#include "siplisten.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include <pipirun/commandline.h>
#include <pipirun/sip.h>
#include <pipirun/sipaccountfile.h>

namespace pipirun {
namespace {

using namespace pipirun::commandline;

constexpr std::chrono::seconds kRegistrationTimeout { 10 };
// From the registering thread: the registrar's first answer, or none in time.
constexpr int kRegisteredSignal = SIGUSR2;

void report(const std::string &english, const std::string &japanese)
{
    std::fprintf(stderr, "pipirun-decode: %s (%s)\n", english.c_str(), japanese.c_str());
}

// Pages of calls that overlap, each printed whole: its number, then its text.
class PagePrinter
{
public:
    // Returns false when standard output cannot be written.
    bool print(const pipirun::Page &page)
    {
        const std::lock_guard lock(mutex_);
        // Counts a page even if it is empty or its write fails, so the count alone does not prove
        // that output succeeded.
        ++pages_;
        if (!page.number.empty()) {
            std::fprintf(stdout, "%s\n", page.number.c_str());
        }
        if (!page.text.empty()) {
            std::fprintf(stdout, "%s\n", page.text.c_str());
        }
        // The failure sticks: once a flush or write has failed, every later call returns false
        // too.
        failed_ = failed_ || std::fflush(stdout) != 0 || std::ferror(stdout);
        return !failed_;
    }

    void note(const pipirun::sip::IncomingCall &call, const std::string &what)
    {
        const std::lock_guard lock(mutex_);
        std::fprintf(stderr, "pipirun-decode: call %llu from %s: %s\n",
                     static_cast<unsigned long long>(call.id), call.caller.c_str(), what.c_str());
    }

    void say(const std::string &english, const std::string &japanese)
    {
        const std::lock_guard lock(mutex_);
        report(english, japanese);
    }

    long pages()
    {
        const std::lock_guard lock(mutex_);
        return pages_;
    }
    bool failed()
    {
        const std::lock_guard lock(mutex_);
        return failed_;
    }

private:
    std::mutex mutex_;
    long pages_ = 0;
    bool failed_ = false;
};

// Stopped means a stop signal arrived before the answer; the caller then skips answering but does
// not treat it as an error.
enum class Registration { Done, Stopped, Failed };

// Registers while Ctrl+C and SIGTERM are still answered at once; a failure is reported.
Registration registerUnlessStopped(pipirun::sip::SipAgent &agent,
                                   const pipirun::sip::Account &account,
                                   const sigset_t &stopSignals)
{
    std::string failure;
    // Registration blocks, so it runs on its own thread while this one waits for signals. SIGINT,
    // SIGTERM and SIGUSR2 must already be blocked by the caller; an unblocked SIGUSR2 would by
    // default kill the process.
    std::thread registering([&] {
        try {
            agent.registerAccount(account, kRegistrationTimeout);
        } catch (const pipirun::sip::CallError &error) {
            failure = error.what();
        }
        ::kill(::getpid(), kRegisteredSignal);
    });
    sigset_t awaited = stopSignals;
    sigaddset(&awaited, kRegisteredSignal);
    int signal = 0;
    sigwait(&awaited, &signal);
    const bool stopped = signal != kRegisteredSignal;
    if (stopped) {
        // Comes before the join, which lasts until registerAccount returns; the other way round,
        // Ctrl+C could wait out the whole attempt.
        agent.hangUp("stopped");
    }
    registering.join();
    // Tested before failure, so an error that arrives once the user has stopped is not reported.
    if (stopped) {
        return Registration::Stopped;
    }
    // Reading failure needs no lock, because the join has ended the only thread that writes it.
    if (!failure.empty()) {
        report(failure, "登録できません");
        return Registration::Failed;
    }
    return Registration::Done;
}

} // namespace

int listenForSipCalls(const SipListenOptions &options)
{
    // Stays 0 when no port is given.
    unsigned port = 0;
    if (options.port) {
        const std::string &text = *options.port;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        // The whole text must be a number: "5060x" stops at the x and is refused, "70000" parses
        // but exceeds the range, and an empty text gives an error code.
        if (error != std::errc() || end != text.data() + text.size() || port > 65535) {
            report("the port \"" + text + "\" is not a number from 0 to 65535",
                   "ポートは 0 から 65535 の数で指定してください");
            return kExitBadInput;
        }
    }
    std::optional<pipirun::sip::Account> account;
    if (options.account) {
        try {
            account = pipirun::sip::loadAccount(*options.account);
        } catch (const pipirun::sip::SipError &error) {
            report(error.what(), "アカウントを読めません");
            return kExitBadInput;
        }
    }
    // Taken by sigwait below; the agent's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t signals = stopSignals;
    sigaddset(&signals, SIGUSR1); // from the agent's thread: the first page, or no output
    sigset_t blocked = signals;
    sigaddset(&blocked, kRegisteredSignal);
    // A blocked signal stays pending until sigwait takes it, so one sent before the wait begins is
    // not lost.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    // Declared outside the try so that it outlives the agent, whose callbacks hold a reference to
    // it, and can still be read for the exit code.
    PagePrinter printer;
    try {
        pipirun::sip::AgentOptions agentOptions;
        agentOptions.port = static_cast<std::uint16_t>(port);
        pipirun::sip::SipAgent agent(agentOptions);
        if (account) {
            agent.onRegistrationChanged([&printer](bool registered, const std::string &reason) {
                if (registered) {
                    printer.say("registered again", "再び登録しました");
                } else {
                    printer.say("the registration was lost: " + reason + "; trying again",
                                "登録が切れました。登録し直します");
                }
            });
        }
        const Registration registration
            = account ? registerUnlessStopped(agent, *account, stopSignals) : Registration::Done;
        if (registration == Registration::Failed) {
            return kExitInputOutput;
        }
        pipirun::sip::AnswerHandlers handlers;
        handlers.onAnswered = [&printer](const pipirun::sip::IncomingCall &call) {
            printer.note(call,
                         "answered (" + std::string(pipirun::sip::codecName(call.codec)) + ")");
        };
        handlers.onPage
            = [&printer, &options](const pipirun::sip::IncomingCall &, const pipirun::Page &page) {
                  // With once set, the first page ends the wait; otherwise only a failed write
                  // does.
                  if (!printer.print(page) || options.once) {
                      ::kill(::getpid(), SIGUSR1);
                  }
              };
        handlers.onEnded = [&printer](const pipirun::sip::IncomingCall &call,
                                      const std::string &reason) { printer.note(call, reason); };
        if (registration == Registration::Done) {
            agent.answerCalls(std::move(handlers), options.decode);
            std::fprintf(stderr, "pipirun-decode: answering calls at sip:%s\n",
                         agent.localAddress().c_str());
            int signal = 0;
            sigwait(&signals, &signal);
        }
    } catch (const pipirun::sip::SipError &error) {
        report(error.what(), "SIP で待ち受けられません");
        return kExitInputOutput;
    }
    // Checked before the page count, since pages that could not be written are counted as well.
    if (printer.failed()) {
        report("cannot write standard output", "標準出力に書けません");
        return kExitInputOutput;
    }
    // Also reached when a stop signal cut registration short, as no call was answered then.
    if (printer.pages() == 0) {
        report("no page received", "メッセージを受けませんでした");
        return kExitNothingToDo;
    }
    return kExitSuccess;
}

} // namespace pipirun
