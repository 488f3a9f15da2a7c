// pipirun-encode: prints the digit text of a message, as the "数字に変換" button shows it.

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <pipirun/commandline.h>
#include <pipirun/conversiontable.h>
#include <pipirun/encoder.h>
#include <pipirun/utf8.h>

namespace {

using namespace pipirun::commandline;

constexpr char kProgramName[] = "pipirun-encode";

constexpr char kHelpText[] = R"(使い方: pipirun-encode [--no-prefix] [--no-suffix] [メッセージ]
Usage:  pipirun-encode [--no-prefix] [--no-suffix] [MESSAGE]

メッセージ (UTF-8) をポケベルの数字コードに変換して表示します。
メッセージを省略すると、標準入力の全体をメッセージとして読みます。
改行などの変換できない文字は無視されます。変換できる文字が一つもなければ
何も書き出さずに終了コード 1 で終わります。
UTF-8 として正しくない入力は終了コード 2 で止まります。64 KiB までの
メッセージなら何も書き出しません (長いものは man pipirun-encode を参照)。

Converts MESSAGE (UTF-8) into pager digit codes and prints them.
Without MESSAGE, the whole of standard input is read as the message.
Characters that have no code, such as line breaks, are left out; when no
character has a code, nothing is written and the exit status is 1.
Input that is not valid UTF-8 stops with exit status 2; a message of up to 64 KiB
then writes nothing (for longer ones see man pipirun-encode).

  --no-prefix   先頭の "*2*2 " を付けない / leave out the lead-in "*2*2 "
  --no-suffix   末尾の "##" を付けない / leave out the terminator "##"
  -h, --help    この説明を表示する / show this help
  --            以降をメッセージとする / end of options (for a message starting with "-")

終了コード / Exit status:
  0  変換した / converted
  1  メッセージが空か、変換できる文字がない / the message is empty, or no character has a code
  2  オプションか入力の誤り / invalid option or input
  3  入力を読めない・出力に書けない / input not read, or output not written
)";

// Small enough to stay in the cache, large enough that a system call is rare.
constexpr std::size_t kBlockBytes = std::size_t { 1 } << 16;

// A UTF-8 byte gives at most three bytes of digits ("88 " for a space; a voiced kana of
// three bytes gives six); a character begun in the block before adds one more entry, and
// writing an entry needs room past its end. The block's digits may be the last, with the
// terminator and a line break.
constexpr std::size_t kMaxDigitBytesPerByte = 3;
constexpr std::size_t kDigitBufferBytes = pipirun::kPrefix.size()
    + kMaxDigitBytesPerByte * kBlockBytes + pipirun::conversiontable::kMaxEntryBytes
    + std::max(pipirun::conversiontable::kWriteRoomBytes, pipirun::kSuffix.size() + 1);

void reportFailure(std::string_view english, std::string_view japanese)
{
    pipirun::commandline::reportFailure(kProgramName, english, japanese);
}

void reportWriteFailure()
{
    reportSystemFailure(kProgramName, "cannot write standard output", "標準出力に書けません");
}

// kBlockBytes of fd, fewer only at its end, however many reads a pipe needs for them; empty
// at its end; -1 for a read error, with errno set.
ssize_t readBlock(int fd, char *block)
{
    std::size_t filled = 0;
    while (filled < kBlockBytes) {
        const ssize_t count = read(fd, block + filled, kBlockBytes - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -1;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(filled);
}

// Left uninitialised: a short message then touches only the pages it uses, which keeps the
// start of the process as quick as that of a tool without buffers.
using Buffer = std::unique_ptr<char[]>;
Buffer newBuffer(std::size_t bytes)
{
    return std::make_unique_for_overwrite<char[]>(bytes);
}

// Converts a message that arrives in blocks. The digits of a block are written once the next
// block has been read and found valid, or the input has ended at a character boundary, so a
// message of one block that is not valid UTF-8 writes nothing. The lead-in waits for the first
// code group, so a message without one writes nothing either; the space that ends the written
// digits is held back, for a line without the terminator ends at its last digit.
class DigitWriter
{
public:
    explicit DigitWriter(pipirun::ConversionOptions options)
        : options_(options)
        , current_(newBuffer(kDigitBufferBytes))
        , pending_(newBuffer(kDigitBufferBytes))
    {
    }

    // Up to kBlockBytes of the message. kExitSuccess to go on; otherwise the exit code, the
    // failure reported.
    int convertBlock(std::string_view block)
    {
        if (block.empty()) {
            return kExitSuccess;
        }
        started_ = true;
        char *end = current_.get();
        if (!hasCodeGroups_ && options_.prefix) {
            end = std::ranges::copy(pipirun::kPrefix, end).out;
        }
        char *const codeGroupsStart = end;
        const auto append
            = [&end](char32_t c) { end = pipirun::conversiontable::writeCodeGroups(c, end); };
        if (!decoder_.decode(block, append)) {
            return reportInvalidInput();
        }
        if (end != codeGroupsStart) {
            hasCodeGroups_ = true;
        } else if (!hasCodeGroups_) {
            end = current_.get(); // the lead-in waits
        }
        if (const int exitCode = writePending(); exitCode != kExitSuccess) {
            return exitCode;
        }
        std::swap(current_, pending_);
        pendingSize_ = static_cast<std::size_t>(end - pending_.get());
        return kExitSuccess;
    }

    // The exit code at the end of the message.
    int finish()
    {
        if (!started_) {
            reportFailure("the message is empty", pipirun::kEmptyMessageText);
            return kExitNothingToDo;
        }
        if (!decoder_.atCharacterBoundary()) {
            return reportInvalidInput();
        }
        if (!hasCodeGroups_) {
            reportFailure("no character of the message has a code", pipirun::kNoCodeGroupsText);
            return kExitNothingToDo;
        }
        char *end = pending_.get() + pendingSize_;
        if (options_.suffix) {
            end = std::ranges::copy(pipirun::kSuffix, end).out;
        } else if (end != pending_.get()) {
            --end; // the space after the last code group
        } else {
            spaceHeld_ = false;
        }
        *end++ = '\n';
        pendingSize_ = static_cast<std::size_t>(end - pending_.get());
        return writePending();
    }

private:
    int reportInvalidInput()
    {
        const std::string position = std::to_string(decoder_.characterStart() + 1);
        reportFailure("the message is not valid UTF-8 at byte " + position,
                      position + " バイト目が UTF-8 として正しくありません");
        return kExitBadInput;
    }

    int writePending()
    {
        if (pendingSize_ == 0) {
            return kExitSuccess;
        }
        std::string_view digits(pending_.get(), pendingSize_);
        const bool holdSpace = digits.ends_with(' ');
        if (holdSpace) {
            digits.remove_suffix(1);
        }
        if ((spaceHeld_ && !writeAll(STDOUT_FILENO, " ")) || !writeAll(STDOUT_FILENO, digits)) {
            reportWriteFailure();
            return kExitInputOutput;
        }
        spaceHeld_ = holdSpace;
        pendingSize_ = 0;
        return kExitSuccess;
    }

    pipirun::ConversionOptions options_;
    pipirun::Utf8Decoder decoder_;
    Buffer current_; // the digits of the block being converted
    Buffer pending_; // the digits of the block before, not yet written
    std::size_t pendingSize_ = 0;
    bool started_ = false; // a byte of the message has arrived
    bool hasCodeGroups_ = false;
    bool spaceHeld_ = false; // the written digits end with a space not yet written
};

int convertStandardInput(DigitWriter &writer)
{
    const Buffer block = newBuffer(kBlockBytes);
    for (;;) {
        const ssize_t count = readBlock(STDIN_FILENO, block.get());
        if (count < 0) {
            reportSystemFailure(kProgramName, "cannot read standard input", "標準入力を読めません");
            return kExitInputOutput;
        }
        if (count == 0) {
            return writer.finish();
        }
        if (const int exitCode = writer.convertBlock({ block.get(), std::size_t(count) });
            exitCode != kExitSuccess) {
            return exitCode;
        }
    }
}

int convertArgument(DigitWriter &writer, std::string_view message)
{
    for (; !message.empty(); message.remove_prefix(std::min(message.size(), kBlockBytes))) {
        if (const int exitCode = writer.convertBlock(message.substr(0, kBlockBytes));
            exitCode != kExitSuccess) {
            return exitCode;
        }
    }
    return writer.finish();
}

} // namespace

int main(int argc, char *argv[])
{
    reportBrokenPipesAsWriteErrors();

    const option longOptions[] = {
        { "no-prefix", no_argument, nullptr, 'p' },
        { "no-suffix", no_argument, nullptr, 's' },
        { "help", no_argument, nullptr, 'h' },
        {},
    };
    pipirun::ConversionOptions options;
    for (int option; (option = getopt_long(argc, argv, "h", longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'p':
            options.prefix = false;
            break;
        case 's':
            options.suffix = false;
            break;
        case 'h':
            if (!writeAll(STDOUT_FILENO, kHelpText)) {
                reportWriteFailure();
                return kExitInputOutput;
            }
            return kExitSuccess;
        default: // getopt_long has named the option
            std::fprintf(stderr, "%s: see --help (--help で使い方を表示)\n", kProgramName);
            return kExitBadInput;
        }
    }
    if (argc - optind > 1) {
        reportFailure("give the message as one argument (quoted) or on standard input",
                      "メッセージは一つの引数か標準入力で渡してください");
        return kExitBadInput;
    }

    DigitWriter writer(options);
    if (argc - optind == 1) {
        return convertArgument(writer, argv[optind]);
    }
    return convertStandardInput(writer);
}
