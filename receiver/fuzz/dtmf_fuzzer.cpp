// Feeds arbitrary bytes to the DTMF receiver as samples (NaN and infinity among them) at a
// rate the first byte picks, in blocks of a size the second byte picks: nothing may crash, and
// every digit heard is a key, reported in order within the stream.
#include <pipirun/receiver.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<double, 6> kRatesHz = { 8000, 11025, 22050, 44100, 48000, 7999.5 };
constexpr std::string_view kKeys = "0123456789*#ABCD";

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2 + sizeof(float)) {
        return 0;
    }
    const double rateHz = kRatesHz[data[0] % kRatesHz.size()];
    const std::size_t blockSamples = 1 + data[1] * 7u;
    std::vector<float> samples((size - 2) / sizeof(float));
    std::memcpy(samples.data(), data + 2, samples.size() * sizeof(float));
    // The input over and over for half a second, so that a short tone in it lasts long enough
    // to be heard.
    std::vector<float> stretched;
    while (!samples.empty() && stretched.size() < rateHz / 2) {
        stretched.insert(stretched.end(), samples.begin(), samples.end());
    }

    double lastStart = 0;
    pipirun::DtmfReceiver receiver(rateHz, [&](const pipirun::HeardDigit &heard) {
        check(kKeys.find(heard.digit) != std::string_view::npos, "a key");
        check(heard.startSeconds >= lastStart, "starts in order");
        check(heard.startSeconds <= stretched.size() / rateHz + 0.1, "within the stream");
        lastStart = heard.startSeconds;
    });
    std::span<const float> rest = stretched;
    while (!rest.empty()) {
        const std::size_t block = std::min(blockSamples, rest.size());
        receiver.process(rest.first(block));
        rest = rest.subspan(block);
    }
    receiver.finish();
    return 0;
}
