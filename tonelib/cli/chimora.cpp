// chimora: plays a dial string as touch tones, or writes what it would play.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pipirun/encoder.h>
#include <sndfile.h>
#include <unicode/ustring.h>

#include "alsasink.h"
#include "dialplayer.h"
#include "toneclips.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage
    = "使い方: chimora [--wav ファイル] [--] ダイヤル文字列\n"
      "        chimora --export-clips フォルダー\n"
      "Usage:  chimora [--wav FILE] [--] DIAL\n"
      "        chimora --export-clips DIR\n"
      "\n"
      "ダイヤル文字列をトーンで鳴らします。0〜9、*、# はトーン、@ $ % は 1・5・10 秒の待ち、\n"
      "ほかの文字は飛ばします。文字列はシフト JIS (コードページ 932) に変換してから\n"
      "1 バイトずつ読みます。\n"
      "Plays DIAL as touch tones: 0-9, * and # are tones, @ $ % wait 1, 5 and 10 seconds,\n"
      "anything else is skipped. DIAL is converted to code page 932 and read byte by byte.\n"
      "\n"
      "  --wav FILE           鳴らさずに、鳴らす音を WAV ファイルに書き出す\n"
      "                       write the samples to FILE as a WAV file instead of playing them\n"
      "  --export-clips DIR   12 のトーン WAVE00〜WAVE11 を DIR/WAVE00.wav〜WAVE11.wav に書き出す\n"
      "                       write the twelve tone clips to DIR/WAVE00.wav ... DIR/WAVE11.wav\n"
      "  --                   ハイフンで始まるダイヤル文字列の前に置く\n"
      "                       put before a DIAL that starts with a hyphen\n"
      "  -h, --help           この説明を表示する / show this help\n"
      "\n"
      "終了コード: 0 成功、1 鳴らせない・書き出せない、2 使い方の誤り\n"
      "Exit status: 0 done, 1 could not play or write, 2 bad usage\n";

// Collects what playing would send to the device.
class SampleBuffer final : public chimo32::ToneSink
{
public:
    bool open() override { return true; }
    bool write(std::span<const int16_t> samples) override
    {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    bool drain() override { return true; }

    const std::vector<int16_t> &samples() const { return samples_; }

private:
    std::vector<int16_t> samples_;
};

// Waits outside any stream produce no samples; with nothing played there is
// nothing to wait for.
class NoWaitClock final : public chimo32::Clock
{
public:
    void sleepFor(std::chrono::milliseconds) override { }
};

// Invalid UTF-8 becomes U+FFFD, which code page 932 cannot hold and so drops.
std::string dialBytes(std::string_view utf8)
{
    std::u16string text(utf8.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xfffd, nullptr, &status);
    text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return pipirun::toCodePage932(text);
}

int play(std::string_view dial)
{
    if (chimo32::playOnSoundOutput(dialBytes(dial))) {
        return kExitSuccess;
    }
    const char *reason = std::strerror(errno);
    std::fprintf(stderr,
                 "chimora: 音を鳴らせませんでした (%s)\n"
                 "chimora: could not play the dial string: %s\n",
                 reason, reason);
    return kExitFailure;
}

bool writeWaveFile(const char *path, const std::vector<int16_t> &samples)
{
    SF_INFO info {};
    info.samplerate = chimo32::kSampleRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const auto frames = static_cast<sf_count_t>(samples.size());
    const bool written = sf_write_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

int writeWav(const char *path, std::string_view dial)
{
    SampleBuffer buffer;
    NoWaitClock clock;
    chimo32::playDialString(dialBytes(dial), buffer, clock);
    if (writeWaveFile(path, buffer.samples())) {
        return kExitSuccess;
    }
    const char *reason = sf_strerror(nullptr);
    std::fprintf(stderr,
                 "chimora: WAV ファイル %s を書き出せませんでした (%s)\n"
                 "chimora: could not write the WAV file %s: %s\n",
                 path, reason, path, reason);
    return kExitFailure;
}

bool writeClips(const std::filesystem::path &directory, std::error_code &error)
{
    std::filesystem::create_directories(directory, error);
    if (error) {
        return false;
    }
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        const chimo32::ToneClip &clip = chimo32::toneClip(index);
        std::ofstream out(directory / (std::string(clip.name()) + ".wav"), std::ios::binary);
        const auto bytes = clip.waveFile();
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    return true;
}

int exportClips(const char *directory)
{
    std::error_code error;
    if (writeClips(directory, error)) {
        return kExitSuccess;
    }
    const std::string reason = error.message();
    std::fprintf(stderr,
                 "chimora: トーンを %s に書き出せませんでした (%s)\n"
                 "chimora: could not write the clips to %s: %s\n",
                 directory, reason.c_str(), directory, reason.c_str());
    return kExitFailure;
}

struct Command
{
    enum class Kind { Help, Play, WriteWav, ExportClips };

    Kind kind = Kind::Play;
    const char *path = nullptr; // the WAV file or the clips' folder
    const char *dial = nullptr;
};

// chimora --help | --export-clips DIR | [--wav FILE] [--] DIAL
std::optional<Command> parseArguments(std::span<char *> args)
{
    const auto is = [&args](std::string_view option) { return !args.empty() && args[0] == option; };
    if (args.size() == 1 && (is("--help") || is("-h"))) {
        return Command { Command::Kind::Help };
    }
    if (args.size() == 2 && is("--export-clips")) {
        return Command { Command::Kind::ExportClips, args[1] };
    }
    Command command;
    if (args.size() >= 2 && is("--wav")) {
        command = { Command::Kind::WriteWav, args[1] };
        args = args.subspan(2);
    }
    if (is("--")) {
        args = args.subspan(1);
    } else if (!args.empty() && args[0][0] == '-') {
        return std::nullopt;
    }
    if (args.size() != 1) {
        return std::nullopt;
    }
    command.dial = args[0];
    return command;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Command> command = parseArguments(std::span(argv + 1, argv + argc));
    if (!command) {
        std::fputs("chimora: 引数が正しくありません / bad arguments\n\n", stderr);
        std::fputs(kUsage.data(), stderr);
        return kExitUsage;
    }
    switch (command->kind) {
    case Command::Kind::Help:
        std::fputs(kUsage.data(), stdout);
        return kExitSuccess;
    case Command::Kind::Play:
        return play(command->dial);
    case Command::Kind::WriteWav:
        return writeWav(command->path, command->dial);
    case Command::Kind::ExportClips:
        return exportClips(command->path);
    }
    return kExitUsage;
}
