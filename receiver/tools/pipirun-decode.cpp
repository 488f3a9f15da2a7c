// pipirun-decode: reads pager digits, or the touch tones that carry them, back into text.

#include <fcntl.h>
#include <getopt.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pipirun/capture.h>
#include <pipirun/commandline.h>
#include <pipirun/decoder.h>
#include <pipirun/receiver.h>

#include "siplisten.h"

namespace {

using namespace pipirun::commandline;

constexpr char kProgramName[] = "pipirun-decode";

// From the capture thread to the waiting one: a digit was heard.
constexpr int kDigitSignal = SIGUSR2;
// A healthy device closes in milliseconds; one that takes longer is held by a
// hung server and is not waited for.
constexpr std::chrono::milliseconds kClosingWait { 500 };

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

  --audio FILE     音声ファイル (WAV, FLAC, Ogg; すべてのチャンネル) のトーンを読む。
                   標準エラーが端末なら、読んだところまでをそこに表示する
                   decode the tones of an audio file (WAV, FLAC, Ogg; every channel);
                   a terminal on standard error shows how far it has read
  --raw RATE       標準入力の生の音声 (16 ビット符号付きリトルエンディアン、モノラル) を読む
                   decode raw audio on standard input (signed 16-bit little-endian mono)
  --listen         録音デバイスから聞き取る。Ctrl+C で終わり、それまでの分を表示する。
                   聞こえた数字は標準エラーにその都度表示する。録音が止まったら
                   自動でやり直す
                   listen to the capture device; Ctrl+C ends and prints what was heard.
                   Digits are shown on standard error as they arrive. A capture that
                   stops is opened again by itself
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
  1  数字もトーンもない / no digits or no touch tones
  2  使い方の誤り、数字でも音声でもない入力
     bad usage, or input that is not digits or audio
  3  入力を読めない・録音できない・出力に書けない
     input that cannot be read, a capture device that fails, output that cannot be written
)";

// How far the reading of a file has got, on a line of standard error that rewrites itself.
// Only on a terminal: a script that reads standard error sees none of it. The cursor is left
// at the start of the line, so that whatever the terminal writes next covers it from there.
class ProgressLine
{
public:
    // From here on, when standard error is a terminal; Ctrl+C and SIGTERM clear the line
    // before they end the process as they would have, and are still ignored where they were.
    void start()
    {
        shown_ = ::isatty(STDERR_FILENO) == 1;
        if (!shown_) {
            return;
        }
        sharesTerminal_ = sameTerminal(STDOUT_FILENO, STDERR_FILENO);
        for (const int signal : { SIGINT, SIGTERM }) {
            struct sigaction action = {};
            if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
                action.sa_handler = clearAndEnd;
                action.sa_flags = SA_RESETHAND;
                sigaction(signal, &action, nullptr);
            }
        }
    }

    // At most a few times a second, however often it is called.
    void show(const pipirun::AudioFileProgress &progress)
    {
        if (!shown_ || outputLineOpen_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < nextUpdate_) {
            return;
        }
        nextUpdate_ = now + kUpdateInterval;
        char text[kMaxWidth + 2];
        int length = progress.fractionRead < 0
            ? std::snprintf(text, kMaxWidth + 1, "%s: %.1f s", kProgramName, progress.secondsRead)
            : std::snprintf(text, kMaxWidth + 1, "%s: %d %% (%.1f s)", kProgramName,
                            static_cast<int>(progress.fractionRead * 100), progress.secondsRead);
        length = std::clamp(length, 0, std::min(kMaxWidth, terminalWidth() - 1));
        // Never narrower than before, so that one write covers what was there.
        const int width = std::max(length, drawnWidth_.load());
        std::memset(text + length, ' ', static_cast<std::size_t>(width - length));
        text[width] = '\r';
        drawnWidth_ = width;
        writeAll(STDERR_FILENO, std::string_view(text, static_cast<std::size_t>(width) + 1));
    }

    // Before standard output writes; a line it begins on the same terminal keeps the progress
    // away until a write that ends it.
    void beforeOutput(bool endsLine)
    {
        if (sharesTerminal_) {
            clear();
            outputLineOpen_ = !endsLine;
        }
    }

    // Before anything else is written to standard error, and when the reading ends.
    void clear()
    {
        blank();
        drawnWidth_ = 0;
    }

private:
    static constexpr int kMaxWidth = 63;
    static constexpr std::chrono::milliseconds kUpdateInterval { 250 };

    static bool sameTerminal(int first, int second)
    {
        struct stat firstStatus = {};
        struct stat secondStatus = {};
        return ::isatty(first) == 1 && ::fstat(first, &firstStatus) == 0
            && ::fstat(second, &secondStatus) == 0 && firstStatus.st_rdev == secondStatus.st_rdev;
    }

    static int terminalWidth()
    {
        winsize size = {};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                                 : kMaxWidth + 1;
    }

    // Safe in a signal handler, even one that comes in the middle of a write.
    static void blank()
    {
        static constexpr auto kSpaces = [] {
            std::array<char, kMaxWidth> spaces {};
            spaces.fill(' ');
            return spaces;
        }();
        const int width = drawnWidth_.load();
        if (width > 0) {
            writeAll(STDERR_FILENO, "\r");
            writeAll(STDERR_FILENO,
                     std::string_view(kSpaces.data(), static_cast<std::size_t>(width)));
            writeAll(STDERR_FILENO, "\r");
        }
    }

    static void clearAndEnd(int signal)
    {
        blank();
        ::raise(signal);
    }

    // Read by the signal handler.
    static inline std::atomic<int> drawnWidth_ = 0;
    bool shown_ = false;
    bool sharesTerminal_ = false;
    bool outputLineOpen_ = false;
    std::chrono::steady_clock::time_point nextUpdate_;
};

// Standard error has one, which every message below clears first.
ProgressLine readingProgress;

void reportFailure(std::string_view english, std::string_view japanese)
{
    readingProgress.clear();
    pipirun::commandline::reportFailure(kProgramName, english, japanese);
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

bool printLine(const std::string &line, bool flush = true)
{
    readingProgress.beforeOutput(true);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    return !flush || flushOutput();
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
    bool onDigit(char digit, pipirun::DigitTime heardAt)
    {
        const std::lock_guard lock(mutex_);
        ++heardDigits_;
        if (outputFailed_) {
            return false;
        }
        if (digitsOnly_) {
            readingProgress.beforeOutput(false);
            std::fputc(digit, stdout);
            outputFailed_ = flushEachDigit_ && !flushOutput();
            return false;
        }
        const std::vector<pipirun::DigitSegment> segments = assembler_.push(digit, heardAt);
        bool endedMessage = false;
        for (const pipirun::DigitSegment &segment : segments) {
            printSegment(segment);
            endedMessage = endedMessage
                || (segment.kind == pipirun::DigitSegment::Kind::Message && segment.terminated);
        }
        echoPending();
        return endedMessage;
    }

    // Output then waits for flush() instead of going out digit by digit: for input that comes
    // in blocks, whose digits are all heard at once. A write fails there all the same.
    void flushAfterEachBlock() { flushEachDigit_ = false; }

    void flush()
    {
        const std::lock_guard lock(mutex_);
        if (!outputFailed_) {
            outputFailed_ = !flushOutput();
        }
    }

    // Prints what has waited the inter-digit time-out by `now`.
    void expire(pipirun::DigitTime now)
    {
        const std::lock_guard lock(mutex_);
        for (const pipirun::DigitSegment &segment : assembler_.expire(now)) {
            printSegment(segment);
        }
    }

    std::optional<pipirun::DigitTime> expiry()
    {
        const std::lock_guard lock(mutex_);
        return assembler_.expiry();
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

    // A line of its own on standard error, after the digits shown so far.
    void note(const std::string &english, const std::string &japanese)
    {
        const std::lock_guard lock(mutex_);
        endProgressLine();
        reportFailure(english, japanese);
    }

    // Whether standard output could not be written; the reason has been reported.
    bool outputFailed()
    {
        const std::lock_guard lock(mutex_);
        return outputFailed_;
    }

private:
    void endProgressLine()
    {
        if (progressLineOpen_) {
            std::fputc('\n', stderr);
            progressLineOpen_ = false;
        }
    }

    void printSegment(const pipirun::DigitSegment &segment)
    {
        if (showProgress_) {
            const std::string_view digits = segment.digits;
            echo(digits.substr(std::min(echoedDigits_, digits.size())));
            std::fputc('\n', stderr);
            echoedDigits_ = 0;
            progressLineOpen_ = false;
        }
        // A lead-in that the stream's end cut off carries no message.
        const bool leadInOnly = segment.kind == pipirun::DigitSegment::Kind::Message
            && !segment.terminated && segment.text.empty();
        if (!outputFailed_ && !leadInOnly) {
            outputFailed_ = !printLine(segment.text, flushEachDigit_);
        }
    }

    // The echo on standard error shows each segment on a line of its own, so the digits that
    // may begin a lead-in wait until the next digit tells.
    void echoPending()
    {
        if (!showProgress_) {
            return;
        }
        const std::string pending = assembler_.pendingDigits();
        std::size_t settled = pending.size();
        for (std::size_t length = std::min(pending.size(), pipirun::kLeadIn.size()); length > 0;
             --length) {
            if (pipirun::kLeadIn.starts_with(
                    std::string_view(pending).substr(pending.size() - length))) {
                settled -= length;
                break;
            }
        }
        if (settled > echoedDigits_) {
            echo(std::string_view(pending).substr(echoedDigits_, settled - echoedDigits_));
            echoedDigits_ = settled;
        }
    }

    void echo(std::string_view digits)
    {
        std::fwrite(digits.data(), 1, digits.size(), stderr);
        progressLineOpen_ = progressLineOpen_ || !digits.empty();
    }

    std::mutex mutex_;
    pipirun::SegmentAssembler assembler_;
    bool digitsOnly_;
    bool showProgress_;
    long heardDigits_ = 0;
    std::size_t echoedDigits_ = 0; // of the segment being heard
    bool outputFailed_ = false;
    bool progressLineOpen_ = false;
    bool flushEachDigit_ = true;
};

bool isDigitText(char c)
{
    return pipirun::isDialDigit(c) || (c >= 'A' && c <= 'D') || pipirun::isDigitSeparator(c);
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
        return kExitNothingToDo;
    }
    return printLine(pipirun::decodeDigits(digits, options)) ? kExitSuccess : kExitInputOutput;
}

// The Japanese of each kind of file fault, and the exit status it gives.
struct FileFault
{
    pipirun::AudioFileError::Kind kind;
    const char *japanese;
    int exitCode;
};

constexpr FileFault kFileFaults[] = {
    { pipirun::AudioFileError::Kind::CannotOpen, "ファイルを開けません", kExitInputOutput },
    { pipirun::AudioFileError::Kind::NotAudio, "音声ファイルとして読めません", kExitBadInput },
    { pipirun::AudioFileError::Kind::ReadFailed, "ファイルを読めません", kExitInputOutput },
    { pipirun::AudioFileError::Kind::Stalled, "データが届きません", kExitInputOutput },
    { pipirun::AudioFileError::Kind::Cancelled, "読むのをやめました", kExitInputOutput },
};

// The end of every way of hearing, once the printer has printed what was pending: the output
// failed (reported already), nothing was heard (`silence` says where), or done.
int hearingEnded(HeardPrinter &printer, bool heard, const std::string &silence,
                 const std::string &silenceJapanese)
{
    if (printer.outputFailed()) {
        return kExitInputOutput;
    }
    if (!heard) {
        reportFailure(silence, silenceJapanese);
        return kExitNothingToDo;
    }
    return kExitSuccess;
}

int reportFileFault(const pipirun::AudioFileError &error)
{
    for (const FileFault &fault : kFileFaults) {
        if (fault.kind == error.kind) {
            reportFailure(error.what(), fault.japanese);
            return fault.exitCode;
        }
    }
    return kExitBadInput;
}

int decodeFile(const std::string &path, HeardPrinter &printer)
{
    pipirun::AudioFileSummary summary;
    pipirun::AudioFileOptions options;
    // Reading on once nothing can be printed would never end on a live stream.
    std::stop_source stopReading;
    options.stop = stopReading.get_token();
    options.onProgress
        = [](const pipirun::AudioFileProgress &progress) { readingProgress.show(progress); };
    readingProgress.start();
    try {
        summary = pipirun::decodeAudioFile(
            path,
            [&printer, &stopReading](const pipirun::HeardDigit &heard) {
                printer.onDigit(heard.digit, pipirun::DigitTime(heard.startSeconds));
                if (printer.outputFailed()) {
                    stopReading.request_stop();
                }
            },
            options);
    } catch (const pipirun::AudioFileError &error) {
        if (printer.outputFailed()) {
            return kExitInputOutput; // the reason the reading stopped, reported already
        }
        // What was heard before a stream stalled or a read failed is kept, as at a normal end.
        printer.finish();
        return reportFileFault(error);
    } catch (const pipirun::ReceiverError &error) {
        reportFailure(error.what(), "音声ファイルとして読めません");
        return kExitBadInput;
    }
    readingProgress.clear();
    if (summary.firstDamageSeconds >= 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", summary.firstDamageSeconds);
        reportFailure(path + ": damaged from " + seconds
                          + " s on; skipped what could not be read and decoded the rest",
                      std::string(seconds)
                          + " 秒から先に壊れたところがあり、読めない部分を飛ばしました");
    }
    if (summary.endedEarly) {
        reportFailure(path
                          + ": the file ends before the length its header gives; decoded what "
                            "is there",
                      "ファイルが途中で切れています。あるところまでを読みました");
    }
    return hearingEnded(printer, printer.finish(), path + ": no touch tones heard",
                        "トーンが聞こえません");
}

// One read(2): -1 with errno set for an error, 0 at the end.
ssize_t readAvailable(int fd, unsigned char *bytes, std::size_t size)
{
    ssize_t count;
    do {
        count = ::read(fd, bytes, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

int decodeRaw(double rateHz, HeardPrinter &printer)
{
    std::optional<pipirun::DtmfReceiver> receiver;
    try {
        receiver.emplace(rateHz, [&printer](const pipirun::HeardDigit &heard) {
            printer.onDigit(heard.digit, pipirun::DigitTime(heard.startSeconds));
        });
    } catch (const pipirun::ReceiverError &error) {
        reportFailure(error.what(), "このレートは使えません");
        return kExitBadInput;
    }
    printer.flushAfterEachBlock();
    // A pipe of 1 MiB lets its writer run ahead, and a read take what it wrote, in a few large
    // pieces rather than many of a page; not a pipe, or not allowed, leaves it as it is.
    constexpr int kPipeBytes = 1 << 20;
    ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, kPipeBytes);
    // Read straight into the samples: the input's byte order is the machine's on all but a
    // big-endian one, which swaps them.
    std::vector<std::int16_t> samples(kPipeBytes / sizeof(std::int16_t));
    auto *const buffer = reinterpret_cast<unsigned char *>(samples.data());
    std::size_t carried = 0; // the first byte of a sample that the last read split
    // Only a regular file has a length to show a share of.
    struct stat input = {};
    const bool regularFile
        = ::fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && input.st_size > 0;
    std::int64_t bytesRead = 0;
    readingProgress.start();
    // What has arrived, not a full block: a live pipe's digits come out as they are heard.
    ssize_t readCount;
    while ((readCount = readAvailable(STDIN_FILENO, buffer + carried, kPipeBytes - carried)) > 0) {
        bytesRead += readCount;
        const std::size_t bytes = carried + static_cast<std::size_t>(readCount);
        const std::span<std::int16_t> whole = std::span(samples).first(bytes / 2);
        if constexpr (std::endian::native == std::endian::big) {
            for (std::int16_t &sample : whole) {
                sample = static_cast<std::int16_t>(
                    __builtin_bswap16(static_cast<std::uint16_t>(sample)));
            }
        }
        receiver->process(std::span<const std::int16_t>(whole));
        printer.flush();
        if (printer.outputFailed()) {
            break; // a live source would never end
        }
        carried = bytes % 2;
        if (carried != 0) {
            buffer[0] = buffer[bytes - 1];
        }
        readingProgress.show(
            { .secondsRead = static_cast<double>(bytesRead / 2) / rateHz,
              .fractionRead = regularFile
                  ? static_cast<double>(::lseek(STDIN_FILENO, 0, SEEK_CUR)) / input.st_size
                  : -1 });
    }
    readingProgress.clear();
    if (readCount < 0) {
        const std::string reason = std::strerror(errno);
        reportFailure("cannot read standard input: " + reason, "標準入力を読めません");
        return kExitInputOutput;
    }
    receiver->finish();
    return hearingEnded(printer, printer.finish(), "no touch tones heard on standard input",
                        "トーンが聞こえません");
}

pipirun::DigitTime steadyNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

// Waits for one of `signals` other than kDigitSignal, meanwhile printing what the inter-digit
// time-out ends; kDigitSignal says a digit came in and the time-out starts again.
int awaitSignal(const sigset_t &signals, HeardPrinter &printer)
{
    for (;;) {
        const std::optional<pipirun::DigitTime> expiry = printer.expiry();
        int signal = 0;
        if (!expiry) {
            sigwait(&signals, &signal);
        } else {
            const auto wait = std::chrono::ceil<std::chrono::nanoseconds>(
                std::max(*expiry - steadyNow(), pipirun::DigitTime::zero()));
            const auto seconds = std::chrono::floor<std::chrono::seconds>(wait);
            const timespec timeout { static_cast<time_t>(seconds.count()),
                                     static_cast<long>((wait - seconds).count()) };
            signal = sigtimedwait(&signals, nullptr, &timeout);
        }
        if (signal > 0 && signal != kDigitSignal) {
            return signal;
        }
        printer.expire(steadyNow());
    }
}

std::string secondsText(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", duration.count() / 1000.0);
    return text;
}

// Listens until Ctrl+C, SIGTERM or, with `once`, the end of a message. A lost
// capture is opened again by itself; only one that cannot be opened at the
// start ends the listening.
int listen(const std::string &device, bool once, HeardPrinter &printer)
{
    // The signals are taken by sigwait below; the capture thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1); // from the capture thread: a message ended, or an error
    sigaddset(&signals, kDigitSignal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::mutex errorMutex;
    std::string captureError;
    bool lost = false; // touched by the capture thread alone
    pipirun::LiveReceiver::Handlers handlers;
    handlers.onDigit = [&printer, once](const pipirun::HeardDigit &heard) {
        const bool endedMessage = printer.onDigit(heard.digit, steadyNow());
        // Listening on when nothing can be printed would only lose what is heard.
        ::kill(::getpid(),
               (endedMessage && once) || printer.outputFailed() ? SIGUSR1 : kDigitSignal);
    };
    handlers.onListening = [&] {
        if (std::exchange(lost, false)) {
            printer.note("listening again on \"" + device + "\"", "録音を再開しました");
        }
    };
    handlers.onLost = [&](const pipirun::CaptureLoss &loss) {
        lost = true;
        const std::string seconds = secondsText(loss.retryIn);
        printer.note(loss.reason + "; trying again in " + seconds + " s",
                     "録音が止まりました。" + seconds + " 秒後にもう一度試します");
    };
    handlers.onError = [&](const std::string &reason) {
        {
            const std::lock_guard lock(errorMutex);
            captureError = reason;
        }
        ::kill(::getpid(), SIGUSR1);
    };
    pipirun::LiveReceiver receiver(device, std::move(handlers));
    receiver.start();

    awaitSignal(signals, printer);
    receiver.stop();
    // A device held by a hung server, even one still opening, is left to close
    // as the process ends: Ctrl+C is answered at once.
    receiver.waitUntilClosed(kClosingWait);
    const bool heard = printer.finish();
    {
        const std::lock_guard lock(errorMutex);
        if (!captureError.empty()) {
            reportFailure(captureError, "録音デバイスを開けません");
            return kExitInputOutput;
        }
    }
    return hearingEnded(printer, heard, "no touch tones heard", "トーンが聞こえませんでした");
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

// What the command line asks for, before any of it is done.
struct Invocation
{
    std::optional<std::string> audioPath;
    std::optional<std::string> rateText;
    bool listening = false;
    std::optional<std::string> device;
    bool once = false;
    bool digitsOnly = false;
    std::optional<std::string> sipPort;
    std::optional<std::string> sipAccount;
    pipirun::DecodeOptions options;
    std::vector<std::string> digits; // the arguments after the options
    bool help = false;

    bool sip() const { return sipPort || sipAccount; }
    int sources() const
    {
        return int(audioPath.has_value()) + int(rateText.has_value()) + int(listening) + int(sip());
    }
    bool audio() const { return sources() > 0; }
};

// Nothing when getopt_long has named a bad option.
std::optional<Invocation> parseCommandLine(int argc, char *argv[])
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
    Invocation invocation;
    for (int option; (option = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
        switch (option) {
        case kAudio:
            invocation.audioPath = optarg;
            break;
        case kRaw:
            invocation.rateText = optarg;
            break;
        case kListen:
            invocation.listening = true;
            break;
        case kDevice:
            invocation.device = optarg;
            break;
        case kOnce:
            invocation.once = true;
            break;
        case kDigits:
            invocation.digitsOnly = true;
            break;
        case kFullWidth:
            invocation.options.fullWidth = true;
            break;
        case kSipListen:
            invocation.sipPort = optarg;
            break;
        case kSipAccount:
            invocation.sipAccount = optarg;
            break;
        case 'h':
            // --help answers at once, whatever else is given.
            invocation.help = true;
            return invocation;
        default:
            return std::nullopt;
        }
    }
    invocation.digits.assign(argv + optind, argv + argc);
    return invocation;
}

// Options that do not go together, reported; false when there are any.
bool checkCombination(const Invocation &invocation)
{
    const bool digitsGiven = !invocation.digits.empty();
    if (invocation.sip()) {
        if (invocation.sources() > 1 || invocation.device || invocation.digitsOnly || digitsGiven) {
            reportFailure("--sip-listen and --sip-account go with --once and --fullwidth only",
                          "--sip-listen と --sip-account は --once、--fullwidth とだけ使えます");
            return false;
        }
        return true;
    }
    if (invocation.sources() > 1) {
        reportFailure("give one of --audio, --raw, --listen and --sip-listen",
                      "--audio、--raw、--listen、--sip-listen のどれか一つを指定してください");
        return false;
    }
    if ((invocation.device || invocation.once) && !invocation.listening) {
        reportFailure("--device and --once go with --listen",
                      "--device と --once は --listen と使います");
        return false;
    }
    if (invocation.digitsOnly && !invocation.audio()) {
        reportFailure("--digits goes with --audio, --raw or --listen",
                      "--digits は --audio、--raw、--listen と使います");
        return false;
    }
    if (invocation.audio() && digitsGiven) {
        reportFailure("digits cannot be given with --audio, --raw or --listen",
                      "--audio、--raw、--listen と数字は一緒に指定できません");
        return false;
    }
    return true;
}

int decodeTypedOrStandardInput(const Invocation &invocation)
{
    if (!invocation.digits.empty()) {
        // Code groups typed unquoted arrive as several arguments.
        std::string digits = invocation.digits.front();
        for (std::size_t i = 1; i < invocation.digits.size(); ++i) {
            digits += ' ';
            digits += invocation.digits[i];
        }
        return decodeTyped(digits, invocation.options);
    }
    const std::optional<std::string> input = readAll(stdin);
    if (!input) {
        const std::string reason = std::strerror(errno);
        reportFailure("cannot read standard input: " + reason, "標準入力を読めません");
        return kExitInputOutput;
    }
    return decodeTyped(*input, invocation.options);
}

int run(const Invocation &invocation)
{
    if (invocation.sip()) {
        return pipirun::listenForSipCalls({ .port = invocation.sipPort,
                                            .account = invocation.sipAccount,
                                            .once = invocation.once,
                                            .decode = invocation.options });
    }
    if (!invocation.audio()) {
        return decodeTypedOrStandardInput(invocation);
    }
    if (invocation.rateText && !parseRate(*invocation.rateText)) {
        reportFailure("the rate \"" + *invocation.rateText + "\" is not a positive number of hertz",
                      "レートは正の数 (ヘルツ) で指定してください");
        return usageError();
    }
    HeardPrinter printer(invocation.options, invocation.digitsOnly, invocation.listening);
    if (invocation.audioPath) {
        return decodeFile(*invocation.audioPath, printer);
    }
    if (invocation.rateText) {
        return decodeRaw(*parseRate(*invocation.rateText), printer);
    }
    return listen(invocation.device.value_or("default"), invocation.once, printer);
}

} // namespace

int main(int argc, char *argv[])
{
    reportBrokenPipesAsWriteErrors();
    const std::optional<Invocation> invocation = parseCommandLine(argc, argv);
    if (!invocation) {
        return usageError();
    }
    if (invocation->help) {
        std::fputs(kHelpText, stdout);
        return flushOutput() ? kExitSuccess : kExitInputOutput;
    }
    if (!checkCombination(*invocation)) {
        return usageError();
    }
    return run(*invocation);
}
