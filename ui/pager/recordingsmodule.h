// Recordings as the pager sees them: a module of their own, loaded when a file is read or
// its picture opened, so that a window that only listens never maps libsndfile, its codecs
// or FFTW. Built with the pager; no windowing code.
#pragma once

#include <pipirun/receiver.h>
#include <pipirun/spectrogram.h>

#include <string>

namespace pipirun::recordingsmodule {

// Raised whenever the table below or what it passes changes, for a module of another build
// to be refused rather than called wrongly.
inline constexpr int kInterfaceVersion = 1;

// Each throws AudioFileError and ReceiverError as the function of its name does.
struct Entries
{
    int interfaceVersion;
    AudioFileSummary (*decodeAudioFile)(const std::string &path,
                                        const DtmfReceiver::DigitHandler &onDigit,
                                        const AudioFileOptions &options);
    Spectrogram (*spectrogramOfFile)(const std::string &path,
                                     const DtmfReceiver::DigitHandler &onDigit,
                                     const AudioFileOptions &options);
};

inline constexpr char kModuleFile[] = "pipirun-recordings.so";
inline constexpr char kEntriesSymbol[] = "pipirun_recordings_module_entries";

} // namespace pipirun::recordingsmodule
