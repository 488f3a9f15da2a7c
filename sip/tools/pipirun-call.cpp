// pipirun-call: places a call over SIP and sends a dial string as touch tones.

#include <getopt.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pipirun/commandline.h>
#include <pipirun/sip.h>
#include <pipirun/sipaccountfile.h>

namespace {

using namespace pipirun::commandline;

// Refused, not answered, cut short or not registered: the call itself is what failed.
constexpr int kExitCallFailed = kExitInputOutput;

constexpr char kProgramName[] = "pipirun-call";

// Plain text, printed as it stands for -h. The parser has its own table, longOptions in main(),
// and the exit codes come from constants elsewhere, so a change to either has to be made here by
// hand as well.
constexpr char kHelpText[]
    = R"(使い方: pipirun-call [--account 名前] [--events] [--inband] [--codec 名前,...]
                    [--timeout 秒] 宛先 ダイヤル文字列
Usage:  pipirun-call [--account NAME] [--events] [--inband] [--codec NAME,...]
                    [--timeout SECONDS] TARGET DIALSTRING

SIP で宛先に電話をかけ、相手が出たらダイヤル文字列をプッシュ音で送って切ります。
宛先は sip: アドレス、またはアカウントを通してかける電話番号です。
@ $ % は 1、5、10 秒待ちます。
Calls TARGET over SIP, sends DIALSTRING as touch tones once answered, and hangs
up. TARGET is a sip: address, or a number called through the account.
@ $ % wait 1, 5 and 10 seconds.

  --account NAME   アカウント (~/.config/pipirun/accounts/NAME.conf) で登録してかける
                   register with the account (~/.config/pipirun/accounts/NAME.conf)
  --events         RFC 4733 のイベントで送る / send as RFC 4733 telephone-events
  --inband         音声の中のトーンで送る (両方指定で両方) / send as tones in the audio
                   (both options: both ways). Default: what the other end offers
  --codec LIST     提示するコーデック (pcmu, pcma, g722; 既定: すべて)
                   codecs to offer, in order (pcmu, pcma, g722; default: all)
  --timeout SECONDS  応答を待つ秒数 (既定: 30) / how long to wait for an answer (30)
  -h, --help       この説明を表示する / show this help

終了コード / Exit status:
  0  送った / sent
  2  使い方やアカウントの誤り / bad usage or account
  3  つながらない・断られた・応答がない・途中で切れた・登録できない、出力に書けない
     not reached, refused, not answered, cut off, or not registered; output that
     cannot be written
Ctrl+C (SIGINT) や SIGTERM では電話を切ってから (呼び出し中は CANCEL、通話中は BYE)
そのシグナルで終わります。
On Ctrl+C (SIGINT) or SIGTERM the call is hung up first (CANCEL while ringing, BYE
once answered), then the program ends by that signal.
)";

// Goes to stderr, which leaves stdout to the line that tells of a finished call and to the help
// text.
void reportFailure(const std::string &english, const std::string &japanese)
{
    std::fprintf(stderr, "%s: %s (%s)\n", kProgramName, english.c_str(), japanese.c_str());
}

// Prints the hint and hands back the exit status, so that a caller can report what is wrong first
// and then simply return this.
int usageError()
{
    std::fprintf(stderr, "%s: see --help (--help で使い方を表示)\n", kProgramName);
    return kExitBadInput;
}

// Keeps the order given, since that is the order of the offer: "g722,pcmu" gives G722, then Pcmu.
// Names match exactly, in lower case, and a name given twice is listed twice. One bad name refuses
// the whole list.
std::optional<std::vector<pipirun::sip::Codec>> parseCodecs(std::string_view text)
{
    struct Name
    {
        std::string_view name;
        pipirun::sip::Codec codec;
    };
    static constexpr Name kNames[] = {
        { "pcmu", pipirun::sip::Codec::Pcmu },
        { "pcma", pipirun::sip::Codec::Pcma },
        { "g722", pipirun::sip::Codec::G722 },
    };
    std::vector<pipirun::sip::Codec> codecs;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        // Without a comma, find() gives npos and substr() takes all that is left, the last name.
        const std::string_view name = text.substr(0, comma);
        const Name *found = nullptr;
        for (const Name &candidate : kNames) {
            if (candidate.name == name) {
                found = &candidate;
            }
        }
        // An empty name between two commas ends here too: in "pcmu,,g722" the second name is ""
        // and matches nothing.
        if (!found) {
            return std::nullopt;
        }
        codecs.push_back(found->codec);
        if (comma == std::string_view::npos) {
            return codecs;
        }
        text = text.substr(comma + 1);
    }
    return std::nullopt; // empty, or ending in a comma
}

// Takes the whole text or nothing: "1.5" gives 1.5, while "30s" is refused because parsing stops
// before the "s", and " 30" because from_chars skips no blanks. The locale plays no part, so the
// decimal sign is a point.
std::optional<double> parseSeconds(std::string_view text)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Written as !(seconds > 0) so that "nan", which from_chars accepts, is refused too. The upper
    // bound shuts out "inf" and keeps the later conversion to whole milliseconds well within 64
    // bits.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds > 0)
        || seconds > 86400) {
        return std::nullopt;
    }
    return seconds;
}

// Looks for one key at least and checks no other character: "@@" fails, "@1" passes.
bool hasKey(std::string_view dial)
{
    return dial.find_first_of("0123456789*#") != std::string_view::npos;
}

// Tells what the call really sent, from its report. The request cannot say, for its mode may have
// left the choice to what the other end offers.
std::string toneModeText(const pipirun::sip::CallReport &report)
{
    if (report.sentEvents && report.sentInBand) {
        return "events and in-band";
    }
    return report.sentEvents ? "events" : "in-band";
}

// Pairs a signal's number, for the system calls, with its name, for the messages and the reason
// given to hangUp().
struct StopSignal
{
    int number;
    const char *name;
};

// main() both blocks the signals of this table and looks up here the one that arrived. The done
// signal must stay out of it, or the normal end of a call would be taken for a request to stop.
constexpr StopSignal kStopSignals[] = { { SIGINT, "SIGINT" }, { SIGTERM, "SIGTERM" } };
// From the caller's thread to the main one: the call is over.
constexpr int kDoneSignal = SIGUSR1;

// Registers if there is an account, places the call and says how it went; returns the exit
// status. A hang-up asked for by a stop signal is left for main() to tell.
int placeCall(pipirun::sip::SipAgent &agent, const std::optional<pipirun::sip::Account> &account,
              const pipirun::sip::CallRequest &request, const std::atomic<bool> &stopping)
{
    // Without an account nothing is registered; main() has then made sure that the target starts
    // with "sip:".
    if (account) {
        constexpr std::chrono::seconds kRegistrationTimeout { 10 };
        try {
            // Registration may take 10 s, or the answer time-out if that is shorter: 10 s with a
            // time-out of 30 s, 4 s with --timeout 4. The call then starts with its full answer
            // time-out.
            agent.registerAccount(
                *account,
                std::min<std::chrono::milliseconds>(kRegistrationTimeout, request.answerTimeout));
        } catch (const pipirun::sip::CallError &error) {
            // main() sets the flag before it hangs up, so a failure brought about by the hang-up
            // stays silent here and is told once, as the signal.
            if (!stopping) {
                reportFailure(error.what(), "登録できません");
            }
            return kExitCallFailed;
        }
    }
    try {
        const pipirun::sip::CallReport report = agent.call(request);
        // The codec's name is printed by its length, which needs no terminating NUL. The set-up
        // time is counted in microseconds: 182500 is shown as 182.5 ms.
        std::printf("%s: %.*s, %s, set up in %.1f ms\n", report.peer.c_str(),
                    int(pipirun::sip::codecName(report.codec).size()),
                    pipirun::sip::codecName(report.codec).data(), toneModeText(report).c_str(),
                    double(report.setupTime.count()) / 1000);
    } catch (const pipirun::sip::CallError &error) {
        if (!stopping) {
            reportFailure(error.what(), "電話をかけられませんでした");
        }
        return kExitCallFailed;
    }
    return kExitSuccess;
}

} // namespace

// Checks the whole command line before touching the account file or the network. The call then
// runs on a thread of its own while this one waits for a signal, either a stop signal or the one
// that tells the call is over.
int main(int argc, char *argv[])
{
    reportBrokenPipesAsWriteErrors();
    // Starts above the range of a character, so no long option can be mistaken for 'h' or for the
    // '?' that getopt_long returns on an error.
    enum Option { kAccount = 256, kEvents, kInBand, kCodec, kTimeout };
    const option longOptions[] = {
        { "account", required_argument, nullptr, kAccount },
        { "events", no_argument, nullptr, kEvents },
        { "inband", no_argument, nullptr, kInBand },
        { "codec", required_argument, nullptr, kCodec },
        { "timeout", required_argument, nullptr, kTimeout },
        { "help", no_argument, nullptr, 'h' },
        {},
    };
    std::optional<std::string> accountName;
    bool events = false;
    bool inBand = false;
    pipirun::sip::AgentOptions agentOptions;
    pipirun::sip::CallRequest request;
    // An option given twice takes its last value. getopt_long moves the operands behind the
    // options, so options may also follow the target.
    for (int option; (option = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
        switch (option) {
        case kAccount:
            accountName = optarg;
            break;
        case kEvents:
            events = true;
            break;
        case kInBand:
            inBand = true;
            break;
        case kCodec:
            if (const auto codecs = parseCodecs(optarg)) {
                agentOptions.codecs = *codecs;
            } else {
                reportFailure(std::string("\"") + optarg
                                  + "\" is not a list of pcmu, pcma and g722",
                              "コーデックは pcmu、pcma、g722 をコンマで区切って指定してください");
                return usageError();
            }
            break;
        case kTimeout:
            if (const auto seconds = parseSeconds(optarg)) {
                // Fractions of a second count: 2.5 becomes 2500 ms.
                request.answerTimeout = std::chrono::milliseconds(std::int64_t(*seconds * 1000));
            } else {
                reportFailure(std::string("the time-out \"") + optarg
                                  + "\" is not a positive number of seconds",
                              "待ち時間は正の秒数で指定してください");
                return usageError();
            }
            break;
        case 'h':
            std::fputs(kHelpText, stdout);
            // Output is buffered, so a full disk or closed pipe may show only at the flush; its
            // result decides the exit status.
            return std::fflush(stdout) == 0 ? kExitSuccess : kExitInputOutput;
        // getopt_long has already named the bad option on stderr, so only the hint is added.
        default:
            return usageError();
        }
    }
    if (argc - optind != 2) {
        reportFailure("give a target and a dial string", "宛先とダイヤル文字列を指定してください");
        return usageError();
    }
    request.target = argv[optind];
    request.dialString = argv[optind + 1];
    request.mode = events && inBand ? pipirun::sip::ToneMode::Both
        : events                    ? pipirun::sip::ToneMode::Events
        : inBand                    ? pipirun::sip::ToneMode::InBand
                                    : pipirun::sip::ToneMode::Offered;
    // A string of waits alone would place a call that sends no tone, so it is refused before
    // anything is dialled.
    if (!hasKey(request.dialString)) {
        reportFailure("the dial string has no digit, \"*\" or \"#\"",
                      "ダイヤル文字列に数字も * も # もありません");
        return usageError();
    }
    // The prefix must be in lower case. With an account any target passes here, a number or an
    // address.
    if (!accountName && !request.target.starts_with("sip:")) {
        reportFailure("a number is called through an account (--account); or give a sip: "
                      "address",
                      "電話番号にはアカウント (--account) が要ります。sip: アドレスも使えます");
        return usageError();
    }

    std::optional<pipirun::sip::Account> account;
    if (accountName) {
        try {
            account = pipirun::sip::loadAccount(*accountName);
        } catch (const pipirun::sip::SipError &error) {
            reportFailure(error.what(), "アカウントを読めません");
            return kExitBadInput;
        }
    }
    // Taken by sigwait below; the agent's thread and the caller's inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (const StopSignal &stop : kStopSignals) {
        sigaddset(&signals, stop.number);
    }
    sigaddset(&signals, kDoneSignal);
    // Has to come before the agent is made. A thread started with these signals unblocked could
    // receive one, and its default action would end the process with the call still up.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Written by the caller's thread and read here only after the join, so it needs no atomic.
    // `stopping` is read while both threads run and does.
    int status = kExitSuccess;
    std::atomic<bool> stopping { false };
    const StopSignal *stoppedBy = nullptr;
    try {
        // Declared before the thread that uses it, so it is destroyed after that thread has been
        // joined.
        pipirun::sip::SipAgent agent(agentOptions);
        // Joined however this block is left.
        std::jthread caller([&] {
            // The status is stored before the signal is sent. As the signal is blocked it stays
            // pending, so a call that ends before main() reaches sigwait is not missed.
            status = placeCall(agent, account, request, stopping);
            ::kill(::getpid(), kDoneSignal);
        });
        int signal = 0;
        sigwait(&signals, &signal);
        for (const StopSignal &stop : kStopSignals) {
            if (stop.number == signal) {
                stoppedBy = &stop;
                // Set before the hang-up, so that placeCall() already sees it when the call fails
                // because of it.
                stopping = true;
                agent.hangUp(std::string("stopped by ") + stop.name);
            }
        }
        caller.join();
        // The agent goes at the end of this block, once its CANCEL or BYE is answered.
    } catch (const pipirun::sip::SipError &error) {
        reportFailure(error.what(), "SIP を始められません");
        return kExitCallFailed;
    }
    if (stoppedBy) {
        // Told only after the block above, when the agent is gone and the call really has been
        // hung up.
        reportFailure(std::string("stopped by ") + stoppedBy->name + "; hung up",
                      std::string(stoppedBy->name) + " で止まりました。電話を切りました");
        // Ended by the signal, as the shell expects of a program interrupted.
        std::signal(stoppedBy->number, SIG_DFL);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, stoppedBy->number);
        ::raise(stoppedBy->number);
        // The raised signal was still blocked and so only pending. Unblocking delivers it, and the
        // default action ends the process here; a shell shows 130 for SIGINT (128 + 2).
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    }
    if (status != kExitSuccess) {
        return status;
    }
    // The line about the call may still be in the buffer, so a failed write can show up first here
    // and turns success into an output error.
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitInputOutput;
}
