#include "alsasink.h"

#include <pipirun/sound/playbackstream.h>
#include <pipirun/sound/streamworker.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace chimo32 {

namespace {

constexpr const char *kDeviceName = "default";

} // namespace

using pipirun::sound::PlaybackStream;
using pipirun::sound::StreamWorker;
using pipirun::sound::WorkerLink;

AlsaSink::AlsaSink() = default;

AlsaSink::~AlsaSink()
{
    if (!worker_) {
        return;
    }
    worker_->release(std::move(stream_));
    worker_->stop();
    worker_->awaitEnd();
}

bool AlsaSink::open()
{
    try {
        worker_ = std::make_unique<StreamWorker>();
    } catch (const std::system_error &failure) {
        error_ = failure.code().value();
        return false;
    }
    stream_ = std::make_shared<PlaybackStream>(kDeviceName, kSampleRateHz, worker_->link());
    return run([](PlaybackStream &stream) { return stream.open(); });
}

bool AlsaSink::write(std::span<const int16_t> samples)
{
    return run([samples = std::vector(samples.begin(), samples.end())](PlaybackStream &stream) {
        return stream.write(samples);
    });
}

bool AlsaSink::drain()
{
    return run([](PlaybackStream &stream) { return stream.drain(); });
}

// Hands one step to the worker and waits for its answer while the device
// keeps playing; the stream's own waits end at the same deadline.
template<class Step> bool AlsaSink::run(Step step)
{
    const std::optional<int> failure
        = worker_->call([stream = stream_, step = std::move(step)](WorkerLink &) {
              return step(*stream) ? 0 : stream->error();
          });
    error_ = failure.value_or(ETIMEDOUT);
    return error_ == 0;
}

bool playOnSoundOutput(std::string_view dial)
{
    bool played = false;
    int error = 0;
    {
        AlsaSink sink;
        ThreadSleeper sleeper;
        played = playDialString(dial, sink, sleeper);
        error = sink.error();
    }
    // The sink's end leaves errno to the failure it reports.
    errno = played ? 0 : error;
    return played;
}

} // namespace chimo32
