#include "siplisten.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <pipirun/commandline.h>
#include <pipirun/sip.h>
#include <pipirun/sipaccountfile.h>

namespace {

using namespace pipirun::commandline;

constexpr std::chrono::seconds kRegistrationTimeout { 10 };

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
        ++pages_;
        if (!page.number.empty()) {
            std::fprintf(stdout, "%s\n", page.number.c_str());
        }
        if (!page.text.empty()) {
            std::fprintf(stdout, "%s\n", page.text.c_str());
        }
        failed_ = failed_ || std::fflush(stdout) != 0 || std::ferror(stdout);
        return !failed_;
    }

    void note(const pipirun::sip::IncomingCall &call, const std::string &what)
    {
        const std::lock_guard lock(mutex_);
        std::fprintf(stderr, "pipirun-decode: call %llu from %s: %s\n",
                     static_cast<unsigned long long>(call.id), call.caller.c_str(), what.c_str());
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

} // namespace

int listenForSipCalls(const SipListenOptions &options)
{
    unsigned port = 0;
    if (options.port) {
        const std::string &text = *options.port;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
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
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1); // from the agent's thread: the first page, or no output
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    PagePrinter printer;
    try {
        pipirun::sip::AgentOptions agentOptions;
        agentOptions.port = static_cast<std::uint16_t>(port);
        pipirun::sip::SipAgent agent(agentOptions);
        if (account) {
            agent.registerAccount(*account, kRegistrationTimeout);
        }
        pipirun::sip::AnswerHandlers handlers;
        handlers.onAnswered = [&printer](const pipirun::sip::IncomingCall &call) {
            printer.note(call,
                         "answered (" + std::string(pipirun::sip::codecName(call.codec)) + ")");
        };
        handlers.onPage
            = [&printer, &options](const pipirun::sip::IncomingCall &, const pipirun::Page &page) {
                  if (!printer.print(page) || options.once) {
                      ::kill(::getpid(), SIGUSR1);
                  }
              };
        handlers.onEnded = [&printer](const pipirun::sip::IncomingCall &call,
                                      const std::string &reason) { printer.note(call, reason); };
        agent.answerCalls(std::move(handlers), options.decode);
        std::fprintf(stderr, "pipirun-decode: answering calls at sip:%s\n",
                     agent.localAddress().c_str());
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const pipirun::sip::SipError &error) {
        report(error.what(), "SIP で待ち受けられません");
        return kExitInputOutput;
    }
    if (printer.failed()) {
        report("cannot write standard output", "標準出力に書けません");
        return kExitInputOutput;
    }
    if (printer.pages() == 0) {
        report("no page received", "メッセージを受けませんでした");
        return kExitNothingToDo;
    }
    return kExitSuccess;
}
