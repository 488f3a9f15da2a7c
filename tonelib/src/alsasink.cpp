#include "alsasink.h"

#include <dlfcn.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "alsastream.h"

// alsa-lib's error.h declares it outside its extern "C" block, which gives
// C++ callers a name that the library does not have.
namespace alsa {
extern "C" snd_local_error_handler_t snd_lib_error_set_local(snd_local_error_handler_t func);
}

namespace chimo32 {

enum class StreamRequest { None, Open, Write, Drain };

// What the caller and the stream thread share. The thread holds it for as
// long as it runs, so a caller that gave up on the thread may leave.
struct StreamChannel
{
    std::mutex mutex;
    std::condition_variable changed;
    StreamRequest request = StreamRequest::None;
    std::vector<int16_t> samples; // one block of a write, the thread's own copy
    bool answered = false;
    bool succeeded = false;
    int error = 0;
    SteadyClock::time_point lastProgress = SteadyClock::now();
    bool leaving = false; // no more requests: close and end
    bool closed = false;
};

namespace {

// alsa-lib prints its errors to standard error; a library must not. This
// handler serves the stream thread alone and leaves the process's own as it is.
void ignoreAlsaError(const char *, int, const char *, int, const char *, va_list) { }

bool perform(AlsaStream &stream, StreamRequest request, std::span<const int16_t> samples)
{
    switch (request) {
    case StreamRequest::Open:
        return stream.open();
    case StreamRequest::Write:
        return stream.write(samples);
    case StreamRequest::Drain:
        return stream.drain();
    case StreamRequest::None:
        break;
    }
    return false;
}

void runStream(const std::shared_ptr<StreamChannel> &channel)
{
    alsa::snd_lib_error_set_local(&ignoreAlsaError);
    {
        AlsaStream stream([&channel](SteadyClock::time_point at) {
            const std::lock_guard lock(channel->mutex);
            channel->lastProgress = at;
            channel->changed.notify_all();
        });
        std::unique_lock lock(channel->mutex);
        for (;;) {
            channel->changed.wait(lock, [&channel] {
                return channel->request != StreamRequest::None || channel->leaving;
            });
            if (channel->leaving) {
                break;
            }
            const StreamRequest request = std::exchange(channel->request, StreamRequest::None);
            lock.unlock();
            const bool succeeded = perform(stream, request, channel->samples);
            lock.lock();
            channel->answered = true;
            channel->succeeded = succeeded;
            channel->error = stream.error();
            channel->changed.notify_all();
        }
    } // closes the stream, which a hung sound client may hold for long
    const std::lock_guard lock(channel->mutex);
    channel->closed = true;
    channel->changed.notify_all();
}

// A stream thread left inside the sound client runs this library's code when
// it returns, so the library must never be unloaded from then on.
void keepLibraryLoaded()
{
    static const char anchor = 0;
    Dl_info info {};
    if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) {
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace

AlsaSink::AlsaSink() = default;

AlsaSink::~AlsaSink()
{
    if (!thread_.joinable()) {
        return;
    }
    std::unique_lock lock(channel_->mutex);
    channel_->leaving = true;
    channel_->changed.notify_all();
    const bool closed = channel_->changed.wait_until(lock, channel_->lastProgress + kStallTimeout,
                                                     [this] { return channel_->closed; });
    lock.unlock();
    if (closed) {
        thread_.join();
    } else {
        keepLibraryLoaded();
        thread_.detach();
    }
}

bool AlsaSink::open()
{
    channel_ = std::make_shared<StreamChannel>();
    thread_ = std::thread(runStream, channel_);
    return run(StreamRequest::Open);
}

bool AlsaSink::write(std::span<const int16_t> samples)
{
    return run(StreamRequest::Write, samples);
}

bool AlsaSink::drain()
{
    return run(StreamRequest::Drain);
}

// Hands one request to the stream thread and waits for its answer while the
// device keeps playing; the thread's own waits end at the same deadline.
bool AlsaSink::run(StreamRequest request, std::span<const int16_t> samples)
{
    std::unique_lock lock(channel_->mutex);
    channel_->samples.assign(samples.begin(), samples.end());
    channel_->request = request;
    channel_->answered = false;
    channel_->changed.notify_all();
    while (!channel_->answered) {
        const auto deadline = channel_->lastProgress + kStallTimeout;
        if (SteadyClock::now() >= deadline) {
            error_ = ETIMEDOUT;
            return false;
        }
        channel_->changed.wait_until(lock, deadline);
    }
    if (!channel_->succeeded) {
        error_ = channel_->error;
    }
    return channel_->succeeded;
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
