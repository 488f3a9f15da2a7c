// How well touch tones are heard through impairments, against the receiver before our own
// detector (spandsp's) and multimon-ng on the same files: exact strings per condition, and
// false digits per hour in speech and music with no tones.
// Every signal comes from a fixed seed, so a rerun scores the same corpus.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sndfile.h>

#include <pipirun/receiver.h>

#include "spandspreceiver.h"
#include "testsupport.h"
#include "tonesignal.h"

namespace {

using pipirun::testsupport::Keying;
using pipirun::testsupport::ToneSignal;
using Samples = std::vector<float>;

// One trial is 2.5 points of the percentage in the table, so smaller differences cannot show.
constexpr int kTrials = 40;
constexpr double kRateHz = 8000;
// Tones of 90 ms with pauses of 40 ms, each tone at -10 dBFS.
const Keying kKeying { .toneSeconds = 0.090, .gapSeconds = 0.040, .amplitude = 0.316 };
// The beds are held in memory as floats: 120 minutes at 8 kHz are 57.6 million samples, about 230
// MB for each bed.
constexpr double kTalkOffMinutes = 120;
// More speech for talk-off alone, for a false digit in hours is too rare to show in two.
constexpr double kMoreSpeechMinutes = 240;

// Where the helpers keep their working files. main() sets it before the first of them runs. The
// file names are fixed and overwritten from call to call, so trials cannot run side by side in one
// folder.
std::filesystem::path gFolder;

// Writes a float WAV, so that the file adds no rounding to 16 bits of its own. Samples are counted
// in frames, one value per channel, hence the division. The rate is stored as a whole number.
void writeFile(const std::filesystem::path &path, const Samples &interleaved, int channels,
               double rateHz)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(std::lround(rateHz));
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    sf_writef_float(file, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

Samples readFile(const std::filesystem::path &path, double rateHz)
{
    // sox does the mixing to one channel and the change of rate, so any file it can read will do.
    // The result is loaded before returning, and the next call may overwrite this file.
    const auto resampled = gFolder / "read.wav";
    const auto converted = pipirun::testsupport::runProcess(
        { "sox", "-R", path.string(), "-e", "float", "-c", "1", "-r",
          std::to_string(static_cast<int>(rateHz)), resampled.string() });
    if (converted.exitCode != 0) {
        throw std::runtime_error("sox: " + converted.standardError);
    }
    SF_INFO info {};
    SNDFILE *file = sf_open(resampled.c_str(), SFM_READ, &info);
    if (!file) {
        throw std::runtime_error(sf_strerror(nullptr));
    }
    // sox was told to write one channel, so frames and samples are the same count.
    Samples samples(static_cast<std::size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

double rms(const Samples &samples)
{
    double sum = 0;
    for (const float s : samples) {
        sum += double(s) * s;
    }
    // The 1 keeps an empty signal from dividing by zero; its level comes out as 0.
    return std::sqrt(sum / std::max<std::size_t>(1, samples.size()));
}

// The two tones' power at kKeying's level.
double tonePower()
{
    // A sine of amplitude A has the power A²/2, and two of them together have A²: 0.316² is about
    // 0.1. This is the power while a key sounds; the pauses are not averaged in.
    return kKeying.amplitude * kKeying.amplitude;
}

// Where `what` is shorter than `to` it starts again from its beginning, so it must not be empty
// unless `to` is.
void addScaled(Samples &to, const Samples &what, double gain)
{
    for (std::size_t i = 0; i < to.size(); ++i) {
        to[i] += static_cast<float>(gain * what[i % what.size()]);
    }
}

// Noise of variance 1, to be scaled by the caller. The C++ standard leaves the method of
// normal_distribution to the library, so the same seed gives the same noise only with the same
// standard library.
Samples whiteNoise(std::size_t count, std::mt19937 &random)
{
    std::normal_distribution<float> normal(0, 1);
    Samples noise(count);
    for (float &s : noise) {
        s = normal(random);
    }
    return noise;
}

// Paul Kellet's economy filter: white noise to pink within 0.5 dB above 10 Hz at 8 kHz.
Samples pinkNoise(std::size_t count, std::mt19937 &random)
{
    Samples noise = whiteNoise(count, random);
    double b0 = 0, b1 = 0, b2 = 0;
    for (float &s : noise) {
        b0 = 0.99765 * b0 + s * 0.0990460;
        b1 = 0.96300 * b1 + s * 0.2965164;
        b2 = 0.57000 * b2 + s * 1.0526913;
        // Replaces the white sample only now, after the three filter states have taken it in.
        s = static_cast<float>(b0 + b1 + b2 + s * 0.1848);
    }
    return noise;
}

// The noise is brought to the level that lies snrDb below the tones, measured by its own rms, so
// its loudness on arrival does not matter. At 10 dB the wanted level is sqrt(0.1 / 10) = 0.1.
// Silent noise has no level to scale from and must not be passed.
Samples withNoiseAt(Samples tones, const Samples &noise, double snrDb)
{
    addScaled(tones, noise, std::sqrt(tonePower() / std::pow(10, snrDb / 10)) / rms(noise));
    return tones;
}

// Harmonic k of 50 Hz has 1/k of the fundamental's amplitude; nine of them reach 450 Hz. The sum
// has no set level: callers scale it by its rms.
Samples hum(std::size_t count, int harmonics, double rateHz)
{
    Samples h(count);
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        for (int k = 1; k <= harmonics; ++k) {
            v += std::sin(2 * std::numbers::pi * 50 * k * i / rateHz) / k;
        }
        h[i] = static_cast<float>(v);
    }
    return h;
}

// Notes of an equal-tempered scale with their harmonics, three voices at once.
Samples music(double seconds, std::mt19937 &random, double rateHz)
{
    Samples out(static_cast<std::size_t>(seconds * rateHz));
    // Two octaves either way of 440 Hz: 110 to 1760 Hz. That range takes in the touch tones' 697
    // to 1633 Hz, which is what makes this music a trial for a detector.
    std::uniform_int_distribution<int> pitch(-24, 24); // semitones from A4
    std::uniform_real_distribution<double> length(0.1, 0.6);
    for (int voice = 0; voice < 3; ++voice) {
        std::size_t at = 0;
        while (at < out.size()) {
            const double hz = 440 * std::pow(2.0, pitch(random) / 12.0);
            // Between 800 and 4800 samples at 8 kHz. It is never zero at that rate, so the loop
            // moves on with every note.
            const auto n = static_cast<std::size_t>(length(random) * rateHz);
            for (std::size_t i = 0; i < n && at + i < out.size(); ++i) {
                const double t = i / rateHz;
                double v = 0;
                // Stops below half the sample rate, for a harmonic above it would fold back as a
                // false lower tone. A note of 1760 Hz at 8 kHz keeps two harmonics, 1760 and 3520
                // Hz.
                for (int k = 1; k <= 6 && k * hz < rateHz / 2; ++k) {
                    v += std::sin(2 * std::numbers::pi * k * hz * t) / (k * k);
                }
                out[at + i] += static_cast<float>(0.2 * v * std::exp(-3 * t));
            }
            at += n;
        }
    }
    return out;
}

// Synthetic speech, in Japanese and in English, of several voices and speeds.
Samples speech(double seconds, std::mt19937 &random, double rateHz)
{
    static const char *const kJapanese[] = {
        "きょうは いい てんきですね。 あした また でんわします。",
        "もしもし、 いま おじかん よろしいですか。 すこし おはなしが あります。",
        "えきの まえで まって います。 はやく きて ください。",
        "ありがとう ございました。 また よろしく おねがいします。",
    };
    static const char *const kEnglish[] = {
        "Hello, this is a message for you. Please call me back when you can.",
        "The quick brown fox jumps over the lazy dog, and then it runs away.",
        "I will be at the station at seven. Do not be late, we have a train to catch.",
        "Thank you for calling. Your call is important to us, please hold the line.",
    };
    Samples out;
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> speed(130, 200);
    std::uniform_int_distribution<int> pitch(20, 80);
    const auto clip = gFolder / "speech.wav";
    // Even rounds speak Japanese; odd ones speak English and alternate between two voices.
    for (int n = 0; out.size() < seconds * rateHz; ++n) {
        const bool japanese = n % 2 == 0;
        // The random draws stand in a braced list, which C++ evaluates from left to right. As
        // plain function arguments their order would be open, and one seed could give different
        // speech with another compiler.
        const auto spoken = pipirun::testsupport::runProcess(
            { "espeak-ng", "-v", japanese ? "ja" : (n % 4 == 1 ? "en" : "en+f3"), "-s",
              std::to_string(speed(random)), "-p", std::to_string(pitch(random)), "-w",
              clip.string(), japanese ? kJapanese[pick(random)] : kEnglish[pick(random)] });
        if (spoken.exitCode != 0) {
            throw std::runtime_error("espeak-ng: " + spoken.standardError);
        }
        const Samples part = readFile(clip, rateHz);
        out.insert(out.end(), part.begin(), part.end());
    }
    // The loop ends at or past the length asked for, so this only cuts the last sentence short.
    out.resize(static_cast<std::size_t>(seconds * rateHz));
    return out;
}

std::string heardByUs(const std::filesystem::path &path)
{
    std::string digits;
    for (const pipirun::HeardDigit &d : pipirun::decodeAudioFile(path.string())) {
        digits += d.digit;
    }
    return digits;
}

std::string heardByMultimon(const std::filesystem::path &path)
{
    // The path reaches the script as $0 and is not pasted into its text, so blanks or quotes in it
    // do no harm. Raw sound has no header, so sox must be told the rate, sample format and channel
    // count to send.
    const auto result = pipirun::testsupport::runProcess(
        { "sh", "-c",
          "sox -R \"$0\" -t raw -r 22050 -e signed -b 16 -c 1 - | multimon-ng -q -a DTMF -t raw -",
          path.string() });
    std::string digits;
    std::string_view out = result.standardOutput;
    // Each digit stands right after the six characters of "DTMF: ", and the search goes on from
    // there.
    for (std::size_t at = out.find("DTMF: "); at != std::string_view::npos;
         at = out.find("DTMF: ", at + 6)) {
        digits += out[at + 6];
    }
    return digits;
}

// A signal ready to be written. The rate and channel count say how the file is labelled; changing
// the rate alone alters speed and pitch without touching a sample.
struct Trial
{
    Samples interleaved;
    int channels = 1;
    double rateHz = kRateHz;
    std::string keys;
};

using Impairment = std::function<Trial(ToneSignal, std::mt19937 &)>;

// A file through a command line and back: codecs.
Samples through(const Samples &samples, const std::vector<std::string> &encode,
                const std::vector<std::string> &decode)
{
    // The names are an agreement with the callers: the commands must start from codec-in.wav and
    // leave their result in codec-out.wav, both in gFolder. They run in order, and the first to
    // fail ends the benchmark with its error output.
    const auto in = gFolder / "codec-in.wav";
    writeFile(in, samples, 1, kRateHz);
    for (const auto &command : { encode, decode }) {
        const auto result = pipirun::testsupport::runProcess(command);
        if (result.exitCode != 0) {
            throw std::runtime_error(command.front() + ": " + result.standardError);
        }
    }
    return readFile(gFolder / "codec-out.wav", kRateHz);
}

// The keying shapes the tones as they are made; the impairment acts on the finished signal. Faults
// of the sender, such as a frequency offset, belong in the first, and faults of the path in the
// second.
struct Condition
{
    const char *name;
    Keying keying;
    Impairment impair;
};

// Draws the length first, then that many of the 16 keys. Neighbours may be equal, so a receiver
// must also tell a repeated key from a long one.
std::string randomKeys(std::mt19937 &random)
{
    std::uniform_int_distribution<int> length(10, 40);
    std::uniform_int_distribution<int> key(0, 15);
    std::string keys;
    for (int n = length(random); n > 0; --n) {
        keys += pipirun::testsupport::kAllKeys[static_cast<std::size_t>(key(random))];
    }
    return keys;
}

// Starts from a copy of kKeying, so that a condition differs from the clean one in just the fields
// it names.
Keying keyingWith(auto change)
{
    Keying keying = kKeying;
    change(keying);
    return keying;
}

// The impairments keep references to the beds, not copies, so both beds must outlive the returned
// list. The small settings, such as a level or a share, are copied into each lambda.
std::vector<Condition> conditions(const Samples &speechBed, const Samples &musicBed)
{
    const auto plain = [](ToneSignal s, std::mt19937 &) {
        return Trial { std::move(s.samples), 1, kRateHz, {} };
    };
    const auto noisy = [](bool pink, double snrDb) {
        return [=](ToneSignal s, std::mt19937 &random) {
            const Samples noise
                = pink ? pinkNoise(s.samples.size(), random) : whiteNoise(s.samples.size(), random);
            return Trial { withNoiseAt(std::move(s.samples), noise, snrDb), 1, kRateHz, {} };
        };
    };
    const auto humming = [](int harmonics) {
        return [=](ToneSignal s, std::mt19937 &) {
            // The hum is scaled by its rms as a whole, so one harmonic or nine have the same total
            // power, and with nine the 50 Hz part itself is weaker.
            const Samples h = hum(s.samples.size(), harmonics, kRateHz);
            // 6 dB below the tones' power.
            addScaled(s.samples, h, std::sqrt(tonePower() / 4) / rms(h));
            return Trial { std::move(s.samples), 1, kRateHz, {} };
        };
    };
    const auto lossy = [](double share) {
        return [=](ToneSignal s, std::mt19937 &random) {
            // Each frame is lost or kept independently of its neighbours, so losses may also fall
            // side by side.
            std::bernoulli_distribution lost(share);
            const std::size_t frame = 160; // 20 ms
            // Lost frames become silence and are not cut out, so the timing stays. A tone of 90 ms
            // is 4.5 frames long and touches five or six of them; one lost in its middle can make
            // one key look like two.
            for (std::size_t at = 0; at < s.samples.size(); at += frame) {
                if (lost(random)) {
                    std::fill_n(s.samples.begin() + at, std::min(frame, s.samples.size() - at),
                                0.0f);
                }
            }
            return Trial { std::move(s.samples), 1, kRateHz, {} };
        };
    };
    const auto underneath = [](const Samples &bed, double db) {
        return [&bed, db](ToneSignal s, std::mt19937 &random) {
            // A random place in the bed, which must be at least as long as the signal, as the
            // subtraction is unsigned. Forty keys of 130 ms take 5.2 s, against beds of two hours.
            std::uniform_int_distribution<std::size_t> offset(0, bed.size() - s.samples.size());
            const auto from = bed.begin() + static_cast<std::ptrdiff_t>(offset(random));
            const Samples part(from, from + static_cast<std::ptrdiff_t>(s.samples.size()));
            // The level is given relative to the tones, so -10 dB becomes an SNR of 10 dB.
            // withNoiseAt() measures this excerpt itself, so a quiet passage is raised to the same
            // level as a loud one.
            return Trial { withNoiseAt(std::move(s.samples), part, -db), 1, kRateHz, {} };
        };
    };
    const auto room = [](ToneSignal s, std::mt19937 &random) {
        // Direct sound, a few early reflections and a short diffuse tail, then a band of
        // 300-3,400 Hz and background noise 30 dB down.
        std::normal_distribution<float> normal(0, 1);
        // An impulse response of 1200 samples: the direct sound at 0, then from 1 ms on random
        // reflections that fall by a factor of e every 250 samples, about 31 ms. It is drawn anew
        // for each trial, so each has a different room.
        Samples response(static_cast<std::size_t>(0.15 * kRateHz));
        response[0] = 1;
        for (std::size_t i = 8; i < response.size(); ++i) {
            response[i] = 0.05f * normal(random) * std::exp(-static_cast<float>(i) / 250.0f);
        }
        // Longer than the signal by the response, so that the echo of the last key is not cut off.
        Samples out(s.samples.size() + response.size());
        for (std::size_t i = 0; i < s.samples.size(); ++i) {
            // A zero sample adds nothing, and skipping it saves 1200 multiplications for each
            // sample of silence.
            if (s.samples[i] == 0) {
                continue;
            }
            for (std::size_t j = 0; j < response.size(); ++j) {
                out[i + j] += s.samples[i] * response[j];
            }
        }
        // through() wants two commands and there is just one step here, so "true", which does
        // nothing and succeeds, fills the first place.
        out = through(out, { "true" },
                      { "sox", "-R", (gFolder / "codec-in.wav").string(),
                        (gFolder / "codec-out.wav").string(), "sinc", "300-3400" });
        return Trial {
            withNoiseAt(std::move(out), whiteNoise(out.size(), random), 30), 1, kRateHz, {}
        };
    };
    // Every sox here runs with -R, which seeds its dither: a trial is the same file each run.
    const auto gsm = [](ToneSignal s, std::mt19937 &) {
        // sox picks the codec by the file name's ending, on the way in and on the way back.
        const auto mid = (gFolder / "codec.gsm").string();
        return Trial { through(s.samples, { "sox", "-R", (gFolder / "codec-in.wav").string(), mid },
                               { "sox", "-R", mid, "-e", "float",
                                 (gFolder / "codec-out.wav").string() }),
                       1,
                       kRateHz,
                       {} };
    };
    // 6 kbit/s is far below what Opus is usually given for speech. The decoder is asked for 8 kHz,
    // so the signal returns at the rate it had.
    const auto opus = [](ToneSignal s, std::mt19937 &) {
        const auto mid = (gFolder / "codec.opus").string();
        return Trial { through(s.samples,
                               { "opusenc", "--quiet", "--bitrate", "6",
                                 (gFolder / "codec-in.wav").string(), mid },
                               { "opusdec", "--quiet", "--rate", "8000", mid,
                                 (gFolder / "codec-out.wav").string() }),
                       1,
                       kRateHz,
                       {} };
    };
    const auto drift = [](ToneSignal s, std::mt19937 &) {
        // Played 1 % fast: the same samples, read as if recorded at a rate 1 % higher.
        return Trial { std::move(s.samples), 1, kRateHz * 1.01, {} };
    };
    // Takes a pointer, not a reference, because null has a meaning here: a silent left channel.
    const auto rightOnly = [](const Samples *left) {
        return [left](ToneSignal s, std::mt19937 &random) {
            // Rendered again at 44.1 kHz, the other channel silent or speaking.
            Samples tones = s.samples;
            // The comma operator writes the file before its path is handed to readFile(), which
            // converts it to 44.1 kHz.
            Samples high = readFile(
                (writeFile(gFolder / "up.wav", tones, 1, kRateHz), gFolder / "up.wav"), 44100);
            Samples out;
            std::uniform_int_distribution<std::size_t> offset(
                0, left ? left->size() - high.size() : 0);
            const std::size_t from = offset(random);
            for (std::size_t i = 0; i < high.size(); ++i) {
                // Stereo frames hold the left sample first, then the right. The tones go to the
                // right, so a receiver that listens to the left channel alone hears none of them.
                out.push_back(left ? 0.5f * (*left)[from + i] : 0.0f);
                out.push_back(high[i]);
            }
            return Trial { std::move(out), 2, 44100, {} };
        };
    };
    // The order matters: main() seeds each condition by its place in this list. A new one put in
    // the middle would give those after it other keys and other noise, and their scores could no
    // longer be compared with earlier runs; at the end it disturbs nothing.
    return {
        { "clean", kKeying, plain },
        { "50 Hz hum 6 dB below the tones", kKeying, humming(1) },
        { "hum with harmonics, 6 dB below", kKeying, humming(9) },
        { "white noise 8 dB SNR", kKeying, noisy(false, 8) },
        { "white noise 7 dB SNR", kKeying, noisy(false, 7) },
        { "white noise 6 dB SNR", kKeying, noisy(false, 6) },
        { "pink noise 8 dB SNR", kKeying, noisy(true, 8) },
        { "pink noise 7 dB SNR", kKeying, noisy(true, 7) },
        { "pink noise 6 dB SNR", kKeying, noisy(true, 6) },
        { "high tone 4 dB above the low", keyingWith([](Keying &k) { k.twistDb = 4; }), plain },
        { "both tones 1.5 % high", keyingWith([](Keying &k) { k.frequencyScale = 1.015; }), plain },
        { "both tones 1.5 % low", keyingWith([](Keying &k) { k.frequencyScale = 0.985; }), plain },
        { "clock 1 % fast", kKeying, drift },
        { "20 ms frames lost, 1 %", kKeying, lossy(0.01) },
        { "20 ms frames lost, 2 %", kKeying, lossy(0.02) },
        { "20 ms frames lost, 3 %", kKeying, lossy(0.03) },
        { "speech underneath at -10 dB", kKeying, underneath(speechBed, -10) },
        { "speech underneath at -5 dB", kKeying, underneath(speechBed, -5) },
        { "music underneath at -10 dB", kKeying, underneath(musicBed, -10) },
        { "music underneath at -5 dB", kKeying, underneath(musicBed, -5) },
        { "GSM 06.10", kKeying, gsm },
        { "Opus 6 kbit/s", kKeying, opus },
        { "speaker, room and microphone", kKeying, room },
        { "44.1 kHz stereo, tones right only", kKeying, rightOnly(nullptr) },
        { "44.1 kHz stereo, speech on the left", kKeying, rightOnly(&speechBed) },
    };
}

// False digits per hour in a bed of sound with no tones, cut into files of a minute.
void scoreTalkOff(const char *name, const Samples &bed)
{
    std::size_t ours = 0;
    std::size_t before = 0;
    std::size_t theirs = 0;
    const auto minute = static_cast<std::size_t>(60 * kRateHz);
    // Each minute is a file of its own, so a receiver starts fresh every time. The last part may
    // be shorter.
    for (std::size_t at = 0; at < bed.size(); at += minute) {
        const Samples part(bed.begin() + at, bed.begin() + std::min(bed.size(), at + minute));
        const auto path = gFolder / "talkoff.wav";
        writeFile(path, part, 1, kRateHz);
        // The bed holds no tones, so whatever a receiver reports counts as false.
        ours += heardByUs(path).size();
        before += pipirun::bench::heardBySpandsp(path).size();
        theirs += heardByMultimon(path).size();
    }
    // Speech comes to six hours in all, where one false digit shows as 0.2 per hour; in the two
    // hours of music one shows as 0.5.
    const double hours = bed.size() / kRateHz / 3600;
    std::printf("| talk-off: %s, %.2f h | %.1f / h | %.1f / h | %.1f / h |\n", name, hours,
                ours / hours, before / hours, theirs / hours);
}

} // namespace

int main()
{
    // Declared first, so that it is destroyed after everything that may still use files in it.
    pipirun::testsupport::TemporaryFolder folder;
    gFolder = folder.path();
    std::mt19937 bedRandom(2026);
    const Samples speechBed = speech(kTalkOffMinutes * 60, bedRandom, kRateHz);
    const Samples musicBed = music(kTalkOffMinutes * 60, bedRandom, kRateHz);
    // From a seed of its own, so that the beds under the tones stay as they were.
    std::mt19937 moreRandom(2027);
    const Samples moreSpeech = speech(kMoreSpeechMinutes * 60, moreRandom, kRateHz);
    for (Samples *bed : { const_cast<Samples *>(&speechBed), const_cast<Samples *>(&musicBed),
                          const_cast<Samples *>(&moreSpeech) }) {
        // At the tones' level, so that "underneath at -10 dB" means 10 dB below them.
        const double gain = std::sqrt(tonePower()) / rms(*bed);
        for (float &s : *bed) {
            s = static_cast<float>(s * gain);
        }
    }

    std::printf("| condition (%d trials of 10-40 keys) | exact, ours | exact, before (spandsp) "
                "| exact, multimon-ng |\n",
                kTrials);
    std::printf("|---|---|---|---|\n");
    std::uint32_t seed = 1;
    for (const Condition &condition : conditions(speechBed, musicBed)) {
        // A generator for each condition, so that one drawing more or fewer numbers does not shift
        // the keys of the next. Keys and impairment share it, the keys drawn first.
        std::mt19937 random(seed++);
        int ours = 0;
        int before = 0;
        int theirs = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            const std::string keys = randomKeys(random);
            Trial t = condition.impair(ToneSignal::keyed(keys, kRateHz, condition.keying), random);
            const auto path = gFolder / "trial.wav";
            for (float &s : t.interleaved) {
                // A float WAV could hold values beyond full scale. Clipping here gives all
                // receivers the overload that a real sound path would give them.
                s = std::clamp(s, -1.0f, 1.0f);
            }
            writeFile(path, t.interleaved, t.channels, t.rateHz);
            // Adds 1 for an exact match of the whole string: one digit missed, doubled or invented
            // fails the trial, however many were right.
            ours += heardByUs(path) == keys;
            before += pipirun::bench::heardBySpandsp(path) == keys;
            theirs += heardByMultimon(path) == keys;
        }
        std::printf("| %s | %.1f %% | %.1f %% | %.1f %% |\n", condition.name,
                    100.0 * ours / kTrials, 100.0 * before / kTrials, 100.0 * theirs / kTrials);
        // Shows each row as soon as it is scored, even when the output goes to a file or a pipe.
        std::fflush(stdout);
    }
    std::printf(
        "\n| talk-off | false digits, ours | false digits, before (spandsp) | false digits, "
        "multimon-ng |\n|---|---|---|---|\n");
    // A copy, to which the further speech is added, for the two hours and the four are scored as
    // one bed.
    Samples talkOffSpeech = speechBed;
    talkOffSpeech.insert(talkOffSpeech.end(), moreSpeech.begin(), moreSpeech.end());
    scoreTalkOff("speech of espeak-ng, Japanese and English", talkOffSpeech);
    scoreTalkOff("synthetic music", musicBed);
    return 0;
}
