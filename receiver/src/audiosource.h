// An audio file opened so that nothing waits on it without end. A regular file is handed on
// as it is; a FIFO, pipe or device is copied by a pump thread into a socket, which libsndfile
// reads as a pipe and which the pump closes once the stream stalls or a stop is requested.
#pragma once

#include <pipirun/receiver.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace pipirun {

class AudioSource
{
public:
    // Throws AudioFileError (CannotOpen) for a file that cannot be opened or is a folder.
    AudioSource(const std::string &path, std::stop_token stop,
                std::chrono::milliseconds stallLimit);
    ~AudioSource();
    AudioSource(const AudioSource &) = delete;
    AudioSource &operator=(const AudioSource &) = delete;

    // Read from this one; it stays owned here.
    int descriptor() const { return readEnd_; }
    bool isStream() const { return pump_.joinable(); }
    const std::string &path() const { return path_; }

    // How much of a regular file has been read, 0 to 1; negative for a stream.
    double fractionRead() const;

    // Whether the first bytes are `magic`, leaving them to be read; waits for them on a stream.
    bool startsWith(std::string_view magic) const;

    // Throws the reason the stream was cut short, if it was: a stall, a stop or a read error.
    // Reading is over when this is asked, so an end of input is told from a cut.
    void throwIfInterrupted() const;

private:
    void pump(int source, int sink, std::chrono::milliseconds stallLimit);
    void interrupt(AudioFileError error);

    std::string path_;
    int readEnd_ = -1;
    std::int64_t regularFileBytes_ = -1; // of a regular file
    int wakeUp_ = -1; // an eventfd the stop request writes, so that the pump's poll returns
    mutable std::mutex mutex_;
    std::optional<AudioFileError> interruption_;
    std::optional<std::stop_callback<std::function<void()>>> stopForwarder_;
    std::jthread pump_;
};

} // namespace pipirun
