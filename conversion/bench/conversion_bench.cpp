// Conversion speed over mixed Japanese text, in nanoseconds per message character.

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include <pipirun/encoder.h>

namespace {

// Half-width kana, hiragana, katakana, kanji, full-width and ASCII letters, digits, symbols
// and line breaks, in pieces of the size that people type.
constexpr std::array<std::u16string_view, 16> kPhrases = {
    u"ｵﾊﾖｳ! ",        u"ｶﾞｯｺｳ ﾆ ｲｷﾏｽ。",       u"こんにちは、",  u"東京駅で待ってます",
    u"\r\n",          u"ＴＥＬ０３－１２３４", u"Call me 0120-", u"♪℡ ",
    u"(ﾃｽﾄ) [OK] ",   u"がっこうへ行こう",     u"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ",    u"ｱｲｼﾃﾙ?",
    u"Ａｂｃ ｘｙｚ", u"ヴァイオリン♪",        u"#42 *7 & / \\", u"了解です。\n",
};

std::u16string mixedText(std::size_t length)
{
    std::mt19937 random(20240607);
    std::uniform_int_distribution<std::size_t> pick(0, kPhrases.size() - 1);
    std::u16string text;
    while (text.size() < length) {
        text += kPhrases[pick(random)];
    }
    text.resize(length);
    return text;
}

void convertMixedText(benchmark::State &state)
{
    const std::u16string message = mixedText(static_cast<std::size_t>(state.range(0)));
    const pipirun::ConversionOptions options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pipirun::convertMessage(message, options));
    }
    // Seconds per character, which the report shows with a prefix, as in "1.1ns".
    state.counters["per_char"] = benchmark::Counter(static_cast<double>(message.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
}

BENCHMARK(convertMixedText)->Arg(32'766)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
