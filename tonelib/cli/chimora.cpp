// chimora: plays a dial string as touch tones, or writes what it would play.

#include <dlfcn.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <pipirun/commandline.h>
#include <pipirun/dialstring.h>
#include <pipirun/utf8.h>

#include "chimo32.h"
#include "dialactions.h"
#include "replacingfile.h"
#include "signalcleanup.h"
#include "toneclips.h"
#include "waverender.h"

namespace {

using namespace pipirun::commandline;

constexpr char kProgramName[] = "chimora";

constexpr std::string_view kUsage
    = "使い方: chimora [--wav ファイル] [--] ダイヤル文字列\n"
      "        chimora --export-clips フォルダー\n"
      "Usage:  chimora [--wav FILE] [--] DIAL\n"
      "        chimora --export-clips DIR\n"
      "\n"
      "ダイヤル文字列をトーンで鳴らします。0〜9、*、# はトーン、@ $ % は 1・5・10 秒の待ち、\n"
      "ほかの文字は飛ばします。全角の ０〜９ ＊ ＃ ＠ ＄ ％ は半角として読みます。文字列は\n"
      "シフト JIS (コードページ 932) に変換してから 1 バイトずつ読みます。\n"
      "Plays DIAL as touch tones: 0-9, * and # are tones, @ $ % wait 1, 5 and 10 seconds,\n"
      "anything else is skipped. Full-width ０-９ ＊ ＃ ＠ ＄ ％ count as their ASCII forms.\n"
      "DIAL is converted to code page 932 and read byte by byte.\n"
      "\n"
      "  --wav FILE           鳴らさずに、鳴らす音を WAV ファイルに書き出す。FILE が - なら\n"
      "                       標準出力へ。待ちだけの文字列はその長さの無音になる。FILE が\n"
      "                       デバイスや FIFO なら置き換えずにそこへ書き込む\n"
      "                       write the samples to FILE as a WAV file instead of playing them;\n"
      "                       FILE - is standard output; a DIAL of waits only is that much "
      "silence;\n"
      "                       a device or FIFO at FILE is written to, not replaced\n"
      "  --export-clips DIR   12 のトーン WAVE00〜WAVE11 を DIR/WAVE00.wav〜WAVE11.wav に書き出す\n"
      "                       write the twelve tone clips to DIR/WAVE00.wav ... DIR/WAVE11.wav\n"
      "  --                   ハイフンで始まるダイヤル文字列の前に置く\n"
      "                       put before a DIAL that starts with a hyphen\n"
      "  -h, --help           この説明を表示する / show this help\n"
      "\n"
      "終了コード: 0 成功、2 使い方の誤りか鳴らす文字がない、3 鳴らせない・書き出せない\n"
      "Exit status: 0 done, 2 bad usage or nothing to play, 3 could not play or write\n";

// Invalid UTF-8 is left out, as code page 932 leaves out what it cannot hold.
std::string dialBytes(std::string_view utf8)
{
    // One character may become two bytes here, and hasDialAction then judges each byte by itself.
    return pipirun::toDialString(pipirun::utf16FromUtf8SkippingErrors(utf8));
}

// Waits count as actions, so "@" alone passes and gives a second of silence, while an empty string
// or one of skipped characters alone fails.
bool hasDialAction(std::string_view dial)
{
    return std::ranges::any_of(dial, [](char byte) {
        return chimo32::dialAction(byte).kind != chimo32::DialAction::Kind::Skip;
    });
}

// Through the tone library itself, loaded only to play: a render or an export
// then starts without the sound output's libraries.
int play(std::string_view dial)
{
    // RTLD_NOW resolves the library's symbols at once, so a missing one is reported here as a load
    // failure instead of ending the program in the middle of playing. The handle is not closed;
    // the library stays until the process ends.
    void *library = dlopen(CHIMO32_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    // dlsym must not see a null handle: glibc takes that as RTLD_DEFAULT and searches what is
    // already loaded, and its own error would replace the one dlopen left.
    const auto chimora
        = library ? reinterpret_cast<ChimoraFunction>(dlsym(library, "Chimora")) : nullptr;
    if (chimora == nullptr) {
        // dlerror clears its message when read, so it is called once and kept. It covers a failed
        // dlopen as well as a failed dlsym.
        const char *error = dlerror();
        reportFailure(kProgramName,
                      std::string("could not load ") + CHIMO32_LIBRARY_FILE + ": "
                          + (error != nullptr ? error : "no Chimora export"),
                      std::string(CHIMO32_LIBRARY_FILE) + " を読み込めませんでした");
        return kExitInputOutput;
    }
    // A string_view promises no terminating null, which the C interface needs; the temporary
    // string lives until the call returns.
    if (chimora(std::string(dial).c_str()) == 1) {
        return kExitSuccess;
    }
    reportSystemFailure(kProgramName, "could not play the dial string", "音を鳴らせませんでした");
    return kExitInputOutput;
}

// `whatInJapanese` ends in its particle: "WAV ファイル out.wav を".
void reportWriteFailure(const std::string &what, const std::string &whatInJapanese,
                        const std::string &reason)
{
    reportFailure(kProgramName, "could not write " + what + ": " + reason,
                  whatInJapanese + "書き出せませんでした");
}

int writeWavFile(const std::filesystem::path &path, std::string_view dial)
{
    // The constructor has already created the temporary or opened the device. A failure there
    // shows as descriptor -1 with error() set, and the render is skipped.
    ReplacingFile file(path);
    std::string reason;
    if (file.descriptor() >= 0) {
        // commit() runs only after a whole render. If either fails, the destructor removes the
        // temporary and an existing file at the path stays as it was.
        if (renderWave(dial, file.descriptor(), reason) && file.commit()) {
            return kExitSuccess;
        }
    }
    // The render writes to the bare descriptor, so its failure is in `reason` and not in error().
    // Opening and commit() fail the other way round: they set error() and leave `reason` empty.
    if (file.error()) {
        reason = file.error().message();
    }
    reportWriteFailure("the WAV file " + path.string(), "WAV ファイル " + path.string() + " を",
                       reason);
    return kExitInputOutput;
}

int writeWavToStandardOutput(std::string_view dial)
{
    std::string reason;
    // Closed, descriptor 1 would be handed out again to a file the render opens.
    const bool outputOpen = fcntl(STDOUT_FILENO, F_GETFD) >= 0;
    // errno still holds fcntl's failure here, so it has to be read before another call.
    if (!outputOpen) {
        reason = std::strerror(errno);
    } else if (renderWave(dial, STDOUT_FILENO, reason)) {
        return kExitSuccess;
    }
    reportWriteFailure("the WAV to standard output", "WAV を標準出力に", reason);
    return kExitInputOutput;
}

// /dev/stdout and /proc/self/fd/1 are links to standard output and are written to as "-" is;
// replacing the link would put a file where /dev/stdout was.
bool namesStandardOutput(const char *path)
{
    struct stat link, named, output;
    // lstat looks at the link itself, stat at what it leads to. With "--wav /dev/stdout 5 >
    // out.wav" the path is a link and leads to the same device and inode as descriptor 1, so the
    // answer is true. With "--wav out.wav 5 > out.wav" the path is no link, so the file is
    // replaced. If standard output is closed, fstat fails and only "-" still matches.
    return std::string_view(path) == "-"
        || (lstat(path, &link) == 0 && S_ISLNK(link.st_mode) && stat(path, &named) == 0
            && fstat(STDOUT_FILENO, &output) == 0 && named.st_dev == output.st_dev
            && named.st_ino == output.st_ino);
}

int writeWav(const char *path, std::string_view dial)
{
    return namesStandardOutput(path) ? writeWavToStandardOutput(dial) : writeWavFile(path, dial);
}

int exportClips(const std::filesystem::path &directory)
{
    std::error_code error;
    // Missing parent folders are created too, and a folder that already exists is no error.
    std::filesystem::create_directories(directory, error);
    if (error) {
        reportWriteFailure("the clips to " + directory.string(),
                           "トーンを " + directory.string() + " に", error.message());
        return kExitInputOutput;
    }
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        const chimo32::ToneClip &clip = chimo32::toneClip(index);
        const std::filesystem::path path = directory / (std::string(clip.name()) + ".wav");
        // Declared inside the loop so that each clip is finished and its temporary gone before the
        // next begins: setTemporary() remembers a single path. If the third clip fails, the first
        // two stay in the folder and the rest are not tried.
        ReplacingFile file(path);
        if (!file.writeAll(clip.waveFile()) || !file.commit()) {
            reportWriteFailure("the clip " + path.string(), "トーン " + path.string() + " を",
                               file.error().message());
            return kExitInputOutput;
        }
    }
    return kExitSuccess;
}

int showHelp()
{
    // The text may still sit in stdio's buffer after fputs, so the flush is what brings out a full
    // disk or a broken pipe while the exit status can still tell of it. fputs needs the
    // terminating null that kUsage has from its literal.
    if (std::fputs(kUsage.data(), stdout) >= 0 && std::fflush(stdout) == 0) {
        return kExitSuccess;
    }
    reportSystemFailure(kProgramName, "could not write the help", "説明を表示できませんでした");
    return kExitInputOutput;
}

// What the arguments ask for. The pointers lead into argv and own nothing. `path` is set for
// WriteWav and ExportClips, `dial` for Play and WriteWav; main() must look at `kind` before using
// either.
struct Command
{
    enum class Kind { Help, Play, WriteWav, ExportClips };

    Kind kind = Kind::Play;
    const char *path = nullptr; // the WAV file or the clips' folder
    const char *dial = nullptr;
};

// chimora --help | --export-clips DIR | [--wav FILE] [--] DIAL
std::optional<Command> parseArguments(int argc, char **argv)
{
    // 'w' and 'e' are only return values for the long options; "h" is the one short option
    // accepted, so -w is refused. The empty entry ends the table.
    static const option kOptions[] = {
        { "wav", required_argument, nullptr, 'w' },
        { "export-clips", required_argument, nullptr, 'e' },
        { "help", no_argument, nullptr, 'h' },
        {},
    };
    Command command;
    for (int option; (option = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
        switch (option) {
        case 'h':
            // Returns without looking at the remaining arguments, so "--help 1 2" shows the help
            // although two operands would be refused.
            return Command { Command::Kind::Help };
        case 'w':
        case 'e':
            // Play also stands for "no output chosen yet", so a second --wav is refused just as
            // --wav together with --export-clips is.
            if (command.kind != Command::Kind::Play) {
                return std::nullopt; // one output only
            }
            command.kind = option == 'w' ? Command::Kind::WriteWav : Command::Kind::ExportClips;
            command.path = optarg;
            break;
        default: // getopt_long has named the option
            return std::nullopt;
        }
    }
    // getopt_long leaves optind at the first operand, past a "--" if there was one: "-- -5" gives
    // the single operand "-5", while "-5" alone is refused as an unknown option.
    const std::span operands(argv + optind, argv + argc);
    if (command.kind == Command::Kind::ExportClips) {
        return operands.empty() ? std::optional(command) : std::nullopt;
    }
    // An unquoted dial string with a space, 12 34, arrives as two operands and is refused rather
    // than joined.
    if (operands.size() != 1) {
        return std::nullopt;
    }
    command.dial = operands[0];
    return command;
}

} // namespace

int main(int argc, char **argv)
{
    // Both come before the arguments are read, as even the help writes to a pipe, and the handlers
    // must be in place before a ReplacingFile creates its temporary.
    reportBrokenPipesAsWriteErrors();
    removeTemporaryOnSignals();
    const std::optional<Command> command = parseArguments(argc, argv);
    if (!command) {
        reportFailure(kProgramName, "bad arguments", "引数が正しくありません");
        std::fputs("\n", stderr);
        std::fputs(kUsage.data(), stderr);
        return kExitBadInput;
    }
    // Help and ExportClips must return here: their `dial` is null and the conversion below reads
    // it.
    switch (command->kind) {
    case Command::Kind::Help:
        return showHelp();
    case Command::Kind::ExportClips:
        return exportClips(command->path);
    case Command::Kind::Play:
    case Command::Kind::WriteWav:
        break;
    }
    const std::string dial = dialBytes(command->dial);
    // Checked before the library is loaded or an output opened, so "--wav out.wav" with nothing to
    // play leaves an existing out.wav alone.
    if (!hasDialAction(dial)) {
        reportFailure(kProgramName, "nothing to play: no digit, *, #, @, $ or % in the dial string",
                      "ダイヤル文字列に鳴らす文字がありません");
        return kExitBadInput;
    }
    return command->kind == Command::Kind::Play ? play(dial) : writeWav(command->path, dial);
}
