// The command-line front end, run as a program; no sound server is reachable.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

#include "soundtesting.h"
#include "toneclips.h"

namespace {

using pipirun::testing::ProcessResult;
using pipirun::testing::readFile;
using pipirun::testing::runProcess;
using pipirun::testing::TemporaryFolder;

ProcessResult chimora(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), CHIMORA_PATH);
    return runProcess(arguments);
}

class UsageErrorTest : public testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(UsageErrorTest, ExitsWithTwoAndTheUsage)
{
    const ProcessResult result = chimora(GetParam());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.standardError.find("Usage"), std::string::npos);
    EXPECT_NE(result.standardError.find("使い方"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, UsageErrorTest,
                         testing::Values(std::vector<std::string> {},
                                         std::vector<std::string> { "1", "2" },
                                         std::vector<std::string> { "--wav" },
                                         std::vector<std::string> { "--wav", "out.wav" },
                                         std::vector<std::string> { "--export-clips" },
                                         std::vector<std::string> { "--bogus" },
                                         std::vector<std::string> { "-123" },
                                         std::vector<std::string> { "--wav", "out.wav", "1", "2" },
                                         std::vector<std::string> { "--", "1", "2" }));

TEST(ChimoraCliTest, HelpIsInJapaneseAndEnglish)
{
    const ProcessResult result = chimora({ "--help" });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.standardOutput.find("使い方"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("Usage"), std::string::npos);
    EXPECT_EQ(result.standardError, "");
}

TEST(ChimoraCliTest, PlayingWithoutSoundOutputFailsWithAMessage)
{
    const ProcessResult result = chimora({ "123" });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("鳴らせませんでした"), std::string::npos)
        << result.standardError;
    EXPECT_NE(result.standardError.find("could not play"), std::string::npos)
        << result.standardError;
}

struct WaveFile
{
    SF_INFO info {};
    std::vector<int16_t> samples;
};

WaveFile readWave(const std::filesystem::path &path)
{
    WaveFile wave;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &wave.info);
    if (file != nullptr) {
        wave.samples.resize(static_cast<std::size_t>(wave.info.frames));
        sf_read_short(file, wave.samples.data(), wave.info.frames);
        sf_close(file);
    }
    return wave;
}

// Lead-in 662 frames, clips of 2205, pauses of 662 between tones, 22050 per "@".
struct WavCase
{
    const char *what;
    const char *dial; // UTF-8, converted to code page 932
    const char *digits;
    std::size_t frames;
};

class WavOutputTest : public testing::TestWithParam<WavCase>
{
};

TEST_P(WavOutputTest, HoldsWhatPlayingWouldSend)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    const ProcessResult result = chimora({ "--wav", path.string(), GetParam().dial });
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(12, 8), std::string("fmt \x10\0\0\0", 8)) << "a plain 16-byte fmt chunk";
    const WaveFile wave = readWave(path);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(wave.info.samplerate, 22050);
    EXPECT_EQ(wave.info.channels, 1);
    EXPECT_EQ(wave.samples.size(), GetParam().frames);
    EXPECT_EQ(pipirun::testing::decodeDtmf(wave.samples), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(
    Dials, WavOutputTest,
    testing::Values(WavCase { "Message", "*2*2 11 12 ##", "*2*21112##", 662 + 10 * 2205 + 9 * 662 },
                    WavCase { "IdeographicSpaceWaits", "1\u30002", "12", 662 + 2 * 2205 + 22050 },
                    WavCase { "FullWidthDigitsAreNoDigits", "\uff11\uff12", "", 0 },
                    WavCase { "UnrepresentableIsDropped", "1\U0001F600#", "1#",
                              662 + 2 * 2205 + 662 }),
    [](const auto &info) { return std::string(info.param.what); });

TEST(ChimoraCliTest, DialAfterDoubleDashMayStartWithAHyphen)
{
    TemporaryFolder folder;
    const auto path = folder.path() / "out.wav";
    ASSERT_EQ(chimora({ "--wav", path.string(), "--", "-1-" }).exitCode, 0);
    EXPECT_EQ(pipirun::testing::decodeDtmf(readWave(path).samples), "1");
}

TEST(ChimoraCliTest, WavThatCannotBeWrittenFails)
{
    const ProcessResult result = chimora({ "--wav", "/nonexistent/folder/out.wav", "1" });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.standardError.find("could not write"), std::string::npos);
}

TEST(ChimoraCliTest, ExportedClipsAreTheLibrarysOwnByteForByte)
{
    TemporaryFolder folder;
    const auto directory = folder.path() / "clips";
    ASSERT_EQ(chimora({ "--export-clips", directory.string() }).exitCode, 0);
    for (std::size_t index = 0; index < chimo32::kClipCount; ++index) {
        const chimo32::ToneClip &clip = chimo32::toneClip(index);
        const std::string file = readFile(directory / (std::string(clip.name()) + ".wav"));
        const auto bytes = clip.waveFile();
        EXPECT_EQ(file, std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size()))
            << clip.name();
    }
}

TEST(ChimoraCliTest, ExportIntoAFileFails)
{
    TemporaryFolder folder;
    const auto blocker = folder.path() / "file";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(chimora({ "--export-clips", (blocker / "clips").string() }).exitCode, 1);
}

} // namespace
