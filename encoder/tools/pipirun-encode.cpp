// pipirun-encode: prints the digit text of a message, as the "数字に変換" button shows it.

#include <getopt.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <pipirun/encoder.h>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitEmptyMessage = 1;
constexpr int kExitFailure = 2; // bad option, invalid input, unreadable input, unwritable output

constexpr char kProgramName[] = "pipirun-encode";

// A raw string: quotes and line breaks stand as typed, and a closing parenthesis followed directly
// by a double quote would end it.
constexpr char kHelpText[] = R"(使い方: pipirun-encode [--no-prefix] [--no-suffix] [メッセージ]
Usage:  pipirun-encode [--no-prefix] [--no-suffix] [MESSAGE]

メッセージ (UTF-8) をポケベルの数字コードに変換して表示します。
メッセージを省略すると、標準入力の全体をメッセージとして読みます。
改行などの変換できない文字は無視されます。

Converts MESSAGE (UTF-8) into pager digit codes and prints them.
Without MESSAGE, the whole of standard input is read as the message.
Characters that have no code, such as line breaks, are left out.

  --no-prefix   先頭の "*2*2 " を付けない / leave out the lead-in "*2*2 "
  --no-suffix   末尾の "##" を付けない / leave out the terminator "##"
  -h, --help    この説明を表示する / show this help
  --            以降をメッセージとする / end of options (for a message starting with "-")

終了コード / Exit status:
  0  変換した / converted
  1  メッセージが空 / the message is empty
  2  オプションまたは入力の誤り / invalid option or input
)";

void reportFailure(const std::string &english, const std::string &japanese)
{
    std::fprintf(stderr, "%s: %s (%s)\n", kProgramName, english.c_str(), japanese.c_str());
}

// Collects the file in blocks of up to 65,536 bytes; NUL bytes survive, because each block is
// appended by its length.
std::optional<std::string> readAll(std::FILE *file)
{
    std::string bytes;
    char buffer[1 << 16];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, count);
    }
    // fread gives 0 at the end of the file and on an error alike, so ferror has to tell them
    // apart. Bytes read before an error are dropped.
    if (std::ferror(file)) {
        return std::nullopt;
    }
    return bytes;
}

// The UTF-16 form of utf8, or nothing when utf8 is not well-formed; then errorOffset is the
// offset of the first byte of the bad sequence.
std::optional<std::u16string> fromUtf8(std::string_view utf8, std::size_t &errorOffset)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(utf8.data());
    const auto length = static_cast<std::int64_t>(utf8.size());
    std::u16string utf16;
    // Enough for any input: sequences of one to three bytes become one unit, those of four bytes
    // two.
    utf16.reserve(utf8.size());
    for (std::int64_t i = 0; i < length;) {
        // U8_NEXT moves i past what it read, so the start is kept for the error report.
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT sets c negative for an ill-formed sequence, overlong forms and encoded
        // surrogates among them.
        if (c < 0) {
            errorOffset = static_cast<std::size_t>(start);
            return std::nullopt;
        }
        if (U16_LENGTH(c) == 1) {
            utf16.push_back(static_cast<char16_t>(c));
        } else {
            utf16.push_back(U16_LEAD(c));
            utf16.push_back(U16_TRAIL(c));
        }
    }
    return utf16;
}

} // namespace

// The message is fetched, checked as UTF-8 and converted whole before any digits are written, so a
// refused message leaves standard output empty.
int main(int argc, char *argv[])
{
    // The letters p and s are only return values: the short option string is "h", so -p and -s are
    // refused. The empty entry ends the array.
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
            std::fputs(kHelpText, stdout);
            return kExitSuccess;
        default: // getopt_long has named the option
            std::fprintf(stderr, "%s: see --help (--help で使い方を表示)\n", kProgramName);
            return kExitFailure;
        }
    }

    std::string utf8;
    // optind now names the first argument that is not an option. GNU getopt_long moves such
    // arguments to the end, so options may also follow the message.
    if (argc - optind > 1) {
        reportFailure("give the message as one argument (quoted) or on standard input",
                      "メッセージは一つの引数か標準入力で渡してください");
        return kExitFailure;
    }
    // An empty argument still counts as the message and ends in the empty-message report; standard
    // input is read only when no argument is left.
    if (argc - optind == 1) {
        utf8 = argv[optind];
    } else if (std::optional<std::string> input = readAll(stdin)) {
        utf8 = std::move(*input);
    } else {
        // Copied first, before another library call can change errno.
        const std::string reason = std::strerror(errno);
        reportFailure("cannot read standard input: " + reason, "標準入力を読めません");
        return kExitFailure;
    }

    std::size_t errorOffset = 0;
    const std::optional<std::u16string> message = fromUtf8(utf8, errorOffset);
    if (!message) {
        // Offsets start at 0, reported positions at 1: after one three-byte kana, offset 3 is
        // shown as byte 4.
        const std::string position = std::to_string(errorOffset + 1);
        reportFailure("the message is not valid UTF-8 at byte " + position,
                      position + " バイト目が UTF-8 として正しくありません");
        return kExitFailure;
    }

    const std::optional<std::string> digits = pipirun::convertMessage(*message, options);
    // Nothing comes back only for an empty message; "\r\n" still gives "*2*2 ##" with the default
    // options, and status 0.
    if (!digits) {
        std::fprintf(stderr, "%s\n", std::string(pipirun::kEmptyMessageText).c_str());
        return kExitEmptyMessage;
    }
    std::fwrite(digits->data(), 1, digits->size(), stdout);
    std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0) {
        const std::string reason = std::strerror(errno);
        reportFailure("cannot write standard output: " + reason, "標準出力に書けません");
        return kExitFailure;
    }
    return kExitSuccess;
}
