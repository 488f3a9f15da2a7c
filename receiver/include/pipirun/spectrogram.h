// The spectrum of a recording over time, for a picture that shows whether touch tones are
// there, too quiet or drowned: Hann-windowed short-time Fourier transforms (FFTW) of the
// channels' mix, in decibels against a full-scale sine. No windowing code.
#pragma once

#include <pipirun/receiver.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pipirun {

struct Spectrogram
{
    // Each level is stored in a byte: kFloorDb and below is 0, each step up kLevelStepDb.
    static constexpr double kFloorDb = -120;
    static constexpr double kLevelStepDb = 0.5;

    double firstColumnSeconds = 0; // the middle of column 0's stretch
    double hopSeconds = 0; // from one column to the next
    double binHz = 0; // from one row to the next; row 0 is 0 Hz
    int rows = 0;
    double durationSeconds = 0;
    std::vector<std::uint8_t> levels; // column after column, each from row 0 up

    int columns() const { return rows == 0 ? 0 : static_cast<int>(levels.size()) / rows; }
    double columnSeconds(int column) const { return firstColumnSeconds + column * hopSeconds; }
    double levelDb(int column, int row) const
    {
        return kFloorDb + kLevelStepDb * levels[static_cast<std::size_t>(column) * rows + row];
    }
};

class SpectrumAnalyser
{
public:
    // Room above the highest tone, 1,633 Hz, for one that is off frequency and for its
    // neighbourhood.
    static constexpr double kTopHz = 2000;
    static constexpr double kHopSeconds = 0.010;
    // Long enough to tell the closest tones, 697 and 770 Hz, apart; short enough for the
    // shortest tone and pause a receiver takes, 40 ms each.
    static constexpr double kMinWindowSeconds = 0.040;
    // A longer recording merges neighbouring columns, each keeping the louder level, so that
    // an hour fits in a few tens of megabytes.
    static constexpr int kMaxColumns = 1 << 16;

    // Throws ReceiverError for a rate outside DtmfReceiver's range and for a channel count
    // outside 1 to DtmfReceiver::kMaxChannels.
    SpectrumAnalyser(double rateHz, int channels);
    ~SpectrumAnalyser();
    SpectrumAnalyser(const SpectrumAnalyser &) = delete;
    SpectrumAnalyser &operator=(const SpectrumAnalyser &) = delete;

    // Interleaved frames, -1 to 1 (beyond is clipped; NaN is silence), in blocks of any size.
    void process(std::span<const float> samples);
    // The picture of everything given; process() may not follow.
    Spectrogram finish();

private:
    void analyseWaiting();
    void analyseWindow(const float *window);
    void keepColumn();

    struct Transform;
    std::unique_ptr<Transform> transform_;
    double rateHz_;
    int channels_;
    int windowFrames_;
    int hopFrames_;
    int mergedColumns_ = 1; // transforms to a column
    int pendingTransforms_ = 0; // in column_ so far
    std::vector<float> hann_;
    std::vector<float> mono_; // waiting for a window, from monoStart_ on
    std::size_t monoStart_ = 0;
    std::vector<float> partialFrame_; // a frame split between blocks
    std::int64_t frames_ = 0;
    std::vector<std::uint8_t> column_;
    Spectrogram spectrogram_;
};

// The picture of a whole file, or of a stream through a FIFO or pipe, read as decodeAudioFile
// reads it and with its errors; onDigit, when given, hears the digits in the same reading,
// as decodeAudioFile would.
Spectrogram spectrogramOfFile(const std::string &path,
                              const DtmfReceiver::DigitHandler &onDigit = {},
                              const AudioFileOptions &options = {});

} // namespace pipirun
