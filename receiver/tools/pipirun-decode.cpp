// pipirun-decode: reads pager digits, or the touch tones that carry them, back into text.

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pipirun/capture.h>
#include <pipirun/decoder.h>
#include <pipirun/receiver.h>

#include "siplisten.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitNothingHeard = 1; // nothing could be read or heard
// Bad usage, input that is not digits or audio, or output that cannot be written.
constexpr int kExitBadInput = 2;

constexpr char kProgramName[] = "pipirun-decode";

constexpr char kHelpText[] = R"(使い方: pipirun-decode [--fullwidth] [数字...]
        pipirun-decode --audio ファイル [--digits] [--fullwidth]
        pipirun-decode --raw レート [--digits] [--fullwidth]
        pipirun-decode --listen [--device 名前] [--once] [--digits] [--fullwidth]
        pipirun-decode --sip-listen ポート [--sip-account 名前] [--once] [--fullwidth]
Usage:  pipirun-decode [--fullwidth] [DIGITS...]
        pipirun-decode --audio FILE [--digits] [--fullwidth]
        pipirun-decode --raw RATE [--digits] [--fullwidth]
        pipirun-decode --listen [--device NAME] [--once] [--digits] [--fullwidth]
        pipirun-decode --sip-listen PORT [--sip-account NAME] [--once] [--fullwidth]

ポケベルの数字コード、またはそのトーン (DTMF) を文字に戻して表示します。
数字を省略すると標準入力を読みます。"*2*2" で始まり "##" で終わる部分が
メッセージで、その外の数字は電話番号として、1 行に一つずつ表示します。
Reads pager digit codes, or the touch tones (DTMF) that carry them, back into
text. Without DIGITS, standard input is read. What lies between "*2*2" and
"##" is a message; digits outside are a number; each is printed on a line.

  --audio FILE     音声ファイル (WAV, FLAC, Ogg; 最初のチャンネル) のトーンを読む
                   decode the tones of an audio file (WAV, FLAC, Ogg; first channel)
  --raw RATE       標準入力の生の音声 (16 ビット符号付きリトルエンディアン、モノラル) を読む
                   decode raw audio on standard input (signed 16-bit little-endian mono)
  --listen         録音デバイスから聞き取る。Ctrl+C で終わり、それまでの分を表示する。
                   聞こえた数字は標準エラーにその都度表示する
                   listen to the capture device; Ctrl+C ends and prints what was heard.
                   Digits are shown on standard error as they arrive
  --device NAME    録音する ALSA デバイス (既定: default) / ALSA capture device (default: default)
  --sip-listen PORT  SIP の着信に出て、呼ごとのメッセージを表示する (0: 空いているポート)
                   answer SIP calls on PORT and print each call's pages (0: any port)
  --sip-account NAME  アカウント (~/.config/pipirun/accounts/NAME.conf) で登録して待つ
                   register with the account and answer the calls it gets
  --once           最初のメッセージを受けたら終わる / end after the first message
  --digits         聞こえた数字をそのまま表示する / print the digits heard, as heard
  --fullwidth      全角で表示する (ｶﾞ → ガ) / print full-width text (ｶﾞ becomes ガ)
  -h, --help       この説明を表示する / show this help

終了コード / Exit status:
  0  読めた / done
  1  何も読めない・聞こえない / nothing could be read or heard
  2  使い方の誤り、数字でも音声でもない入力、出力に書けない
     bad usage, input that is not digits or audio, or output that cannot be written
)";

void reportFailure(const std::string &english, const std::string &japanese)
{
    std::fprintf(stderr, "%s: %s (%s)\n", kProgramName, english.c_str(), japanese.c_str());
}

// Flushes what is written so far, so that a full disk or a closed output is noticed where it
// happens; returns false, with the reason reported, when it cannot be written.
bool flushOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const std::string reason = std::strerror(errno);
        reportFailure("cannot write standard output: " + reason, "標準出力に書けません");
        return false;
    }
    return true;
}

bool printLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return flushOutput();
}

// What the tones of one stream say, printed as it is heard.
class HeardPrinter
{
public:
    HeardPrinter(pipirun::DecodeOptions options, bool digitsOnly, bool showProgress)
        : assembler_(options)
        , digitsOnly_(digitsOnly)
        , showProgress_(showProgress)
    {
    }

    // Returns whether the digit ended a message.
    bool onDigit(char digit)
    {
        const std::lock_guard lock(mutex_);
        ++heardDigits_;
        if (outputFailed_) {
            return false;
        }
        if (digitsOnly_) {
            std::fputc(digit, stdout);
            outputFailed_ = !flushOutput();
            return false;
        }
        if (showProgress_) {
            std::fputc(digit, stderr);
        }
        bool endedMessage = false;
        for (const pipirun::DigitSegment &segment : assembler_.push(digit)) {
            printSegment(segment);
            endedMessage = endedMessage
                || (segment.kind == pipirun::DigitSegment::Kind::Message && segment.terminated);
        }
        return endedMessage;
    }

    // Prints what is pending; returns whether anything was heard at all.
    bool finish()
    {
        const std::lock_guard lock(mutex_);
        if (outputFailed_) {
            return heardDigits_ > 0;
        }
        if (digitsOnly_) {
            if (heardDigits_ > 0) {
                outputFailed_ = !printLine({});
            }
        } else {
            for (const pipirun::DigitSegment &segment : assembler_.finish()) {
                printSegment(segment);
            }
        }
        return heardDigits_ > 0;
    }

    // Whether standard output could not be written; the reason has been reported.
    bool outputFailed()
    {
        const std::lock_guard lock(mutex_);
        return outputFailed_;
    }

private:
    void printSegment(const pipirun::DigitSegment &segment)
    {
        if (showProgress_) {
            std::fputc('\n', stderr);
        }
        if (!outputFailed_) {
            outputFailed_ = !printLine(segment.text);
        }
    }

    std::mutex mutex_;
    pipirun::SegmentAssembler assembler_;
    bool digitsOnly_;
    bool showProgress_;
    long heardDigits_ = 0;
    bool outputFailed_ = false;
};

bool isDigitText(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D') || c == ' '
        || c == '\t' || c == '\r' || c == '\n' || c == '-';
}

int decodeTyped(std::string_view digits, pipirun::DecodeOptions options)
{
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!isDigitText(digits[i])) {
            const std::string position = std::to_string(i + 1);
            reportFailure("character " + position
                              + " is not a digit, \"*\" or \"#\" (a message is encoded with "
                                "pipirun-encode)",
                          position + " 文字目が数字でも * でも # でもありません");
            return kExitBadInput;
        }
    }
    if (digits.find_first_not_of(" \t\r\n-") == std::string_view::npos) {
        reportFailure("no digits", "数字がありません");
        return kExitNothingHeard;
    }
    return printLine(pipirun::decodeDigits(digits, options)) ? kExitSuccess : kExitBadInput;
}

int decodeFile(const std::string &path, HeardPrinter &printer)
{
    // libsndfile names a missing file and a file that is not audio alike; they differ here.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        const std::string reason = std::strerror(errno);
        reportFailure(path + ": " + reason, "ファイルを読めません");
        return kExitNothingHeard;
    }
    ::close(fd);
    pipirun::AudioFileSummary summary;
    try {
        summary = pipirun::decodeAudioFile(
            path, [&printer](const pipirun::HeardDigit &heard) { printer.onDigit(heard.digit); });
    } catch (const pipirun::ReceiverError &error) {
        reportFailure(error.what(), "音声ファイルとして読めません");
        return kExitBadInput;
    }
    if (summary.endedEarly) {
        reportFailure(path
                          + ": the file ends before the length its header gives; decoded what "
                            "is there",
                      "ファイルが途中で切れています。あるところまでを読みました");
    }
    const bool heard = printer.finish();
    if (printer.outputFailed()) {
        return kExitBadInput;
    }
    if (!heard) {
        reportFailure(path + ": no touch tones heard", "トーンが聞こえません");
        return kExitNothingHeard;
    }
    return kExitSuccess;
}

int decodeRaw(double rateHz, HeardPrinter &printer)
{
    std::optional<pipirun::DtmfReceiver> receiver;
    try {
        receiver.emplace(
            rateHz, [&printer](const pipirun::HeardDigit &heard) { printer.onDigit(heard.digit); });
    } catch (const pipirun::ReceiverError &error) {
        reportFailure(error.what(), "このレートは使えません");
        return kExitBadInput;
    }
    std::vector<unsigned char> bytes(1 << 15);
    std::vector<float> samples;
    std::optional<unsigned char> oddByte;
    std::size_t count;
    while ((count = std::fread(bytes.data(), 1, bytes.size(), stdin)) > 0) {
        samples.clear();
        std::size_t i = 0;
        if (oddByte && count > 0) {
            samples.push_back(static_cast<std::int16_t>(*oddByte | bytes[0] << 8) / 32768.0f);
            oddByte.reset();
            i = 1;
        }
        for (; i + 1 < count; i += 2) {
            samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
        }
        if (i < count) {
            oddByte = bytes[i];
        }
        receiver->process(samples);
    }
    if (std::ferror(stdin)) {
        const std::string reason = std::strerror(errno);
        reportFailure("cannot read standard input: " + reason, "標準入力を読めません");
        return kExitNothingHeard;
    }
    receiver->finish();
    const bool heard = printer.finish();
    if (printer.outputFailed()) {
        return kExitBadInput;
    }
    if (!heard) {
        reportFailure("no touch tones heard on standard input", "トーンが聞こえません");
        return kExitNothingHeard;
    }
    return kExitSuccess;
}

int listen(const std::string &device, bool once, HeardPrinter &printer)
{
    // The signals are taken by sigwait below; the capture thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1); // from the capture thread: a message ended, or an error
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::mutex errorMutex;
    std::string captureError;
    pipirun::LiveReceiver::Handlers handlers;
    handlers.onDigit = [&printer, once](const pipirun::HeardDigit &heard) {
        const bool endedMessage = printer.onDigit(heard.digit);
        // Listening on when nothing can be printed would only lose what is heard.
        if ((endedMessage && once) || printer.outputFailed()) {
            ::kill(::getpid(), SIGUSR1);
        }
    };
    handlers.onError = [&](const std::string &reason) {
        {
            const std::lock_guard lock(errorMutex);
            captureError = reason;
        }
        ::kill(::getpid(), SIGUSR1);
    };
    pipirun::LiveReceiver receiver(device, std::move(handlers));
    try {
        receiver.start();
    } catch (const pipirun::ReceiverError &error) {
        reportFailure(error.what(), "録音デバイスを開けません");
        return kExitNothingHeard;
    }

    int signal = 0;
    sigwait(&signals, &signal);
    receiver.stop();
    const bool heard = printer.finish();
    {
        const std::lock_guard lock(errorMutex);
        if (!captureError.empty()) {
            reportFailure(captureError, "録音が止まりました");
            return kExitNothingHeard;
        }
    }
    if (printer.outputFailed()) {
        return kExitBadInput;
    }
    if (!heard) {
        reportFailure("no touch tones heard", "トーンが聞こえませんでした");
        return kExitNothingHeard;
    }
    return kExitSuccess;
}

std::optional<std::string> readAll(std::FILE *file)
{
    std::string bytes;
    char buffer[1 << 16];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, count);
    }
    if (std::ferror(file)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<double> parseRate(std::string_view text)
{
    double rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || !(rate > 0)) {
        return std::nullopt;
    }
    return rate;
}

int usageError()
{
    std::fprintf(stderr, "%s: see --help (--help で使い方を表示)\n", kProgramName);
    return kExitBadInput;
}

} // namespace

int main(int argc, char *argv[])
{
    enum Option {
        kAudio = 256,
        kRaw,
        kListen,
        kDevice,
        kOnce,
        kDigits,
        kFullWidth,
        kSipListen,
        kSipAccount
    };
    const option longOptions[] = {
        { "audio", required_argument, nullptr, kAudio },
        { "raw", required_argument, nullptr, kRaw },
        { "listen", no_argument, nullptr, kListen },
        { "device", required_argument, nullptr, kDevice },
        { "once", no_argument, nullptr, kOnce },
        { "digits", no_argument, nullptr, kDigits },
        { "fullwidth", no_argument, nullptr, kFullWidth },
        { "sip-listen", required_argument, nullptr, kSipListen },
        { "sip-account", required_argument, nullptr, kSipAccount },
        { "help", no_argument, nullptr, 'h' },
        {},
    };
    std::optional<std::string> audioPath;
    std::optional<std::string> rateText;
    std::optional<std::string> device;
    bool listening = false;
    bool once = false;
    bool digitsOnly = false;
    std::optional<std::string> sipPort;
    std::optional<std::string> sipAccount;
    pipirun::DecodeOptions options;
    for (int option; (option = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
        switch (option) {
        case kAudio:
            audioPath = optarg;
            break;
        case kRaw:
            rateText = optarg;
            break;
        case kListen:
            listening = true;
            break;
        case kDevice:
            device = optarg;
            break;
        case kOnce:
            once = true;
            break;
        case kDigits:
            digitsOnly = true;
            break;
        case kFullWidth:
            options.fullWidth = true;
            break;
        case kSipListen:
            sipPort = optarg;
            break;
        case kSipAccount:
            sipAccount = optarg;
            break;
        case 'h':
            std::fputs(kHelpText, stdout);
            return flushOutput() ? kExitSuccess : kExitBadInput;
        default: // getopt_long has named the option
            return usageError();
        }
    }

    const bool sip = sipPort || sipAccount;
    const int sources
        = int(audioPath.has_value()) + int(rateText.has_value()) + int(listening) + int(sip);
    const bool audio = sources > 0;
    if (sip) {
        if (sources > 1 || device || digitsOnly || argc > optind) {
            reportFailure("--sip-listen and --sip-account go with --once and --fullwidth only",
                          "--sip-listen と --sip-account は --once、--fullwidth とだけ使えます");
            return usageError();
        }
        return listenForSipCalls(
            { .port = sipPort, .account = sipAccount, .once = once, .decode = options });
    }
    if (sources > 1) {
        reportFailure("give one of --audio, --raw, --listen and --sip-listen",
                      "--audio、--raw、--listen、--sip-listen のどれか一つを指定してください");
        return usageError();
    }
    if ((device || once) && !listening) {
        reportFailure("--device and --once go with --listen",
                      "--device と --once は --listen と使います");
        return usageError();
    }
    if (digitsOnly && !audio) {
        reportFailure("--digits goes with --audio, --raw or --listen",
                      "--digits は --audio、--raw、--listen と使います");
        return usageError();
    }
    if (audio && argc > optind) {
        reportFailure("digits cannot be given with --audio, --raw or --listen",
                      "--audio、--raw、--listen と数字は一緒に指定できません");
        return usageError();
    }
    if (!audio) {
        if (argc > optind) {
            // Code groups typed unquoted arrive as several arguments.
            std::string digits = argv[optind];
            for (int i = optind + 1; i < argc; ++i) {
                digits += ' ';
                digits += argv[i];
            }
            return decodeTyped(digits, options);
        }
        const std::optional<std::string> input = readAll(stdin);
        if (!input) {
            const std::string reason = std::strerror(errno);
            reportFailure("cannot read standard input: " + reason, "標準入力を読めません");
            return kExitNothingHeard;
        }
        return decodeTyped(*input, options);
    }

    HeardPrinter printer(options, digitsOnly, listening);
    if (audioPath) {
        return decodeFile(*audioPath, printer);
    }
    if (rateText) {
        const std::optional<double> rate = parseRate(*rateText);
        if (!rate) {
            reportFailure("the rate \"" + *rateText + "\" is not a positive number of hertz",
                          "レートは正の数 (ヘルツ) で指定してください");
            return usageError();
        }
        return decodeRaw(*rate, printer);
    }
    return listen(device.value_or("default"), once, printer);
}
