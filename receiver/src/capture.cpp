#include <pipirun/capture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include <alsa/asoundlib.h>

namespace pipirun {

namespace {

constexpr unsigned kPreferredRateHz = 8000;
constexpr unsigned kPeriodMicroseconds = 10'000;
constexpr unsigned kBufferMicroseconds = 200'000;
// How long a wait for audio may last before the stop flag is looked at again.
constexpr int kWaitMilliseconds = 100;
constexpr int kLevelReportsPerSecond = 20;
// A device that fails this many times in a row without giving audio is taken as lost; a
// "successful" recovery does not prove it is back.
constexpr int kMaxFailuresInARow = 20;
// A capture device gives audio in real time; one silent this long has stalled (a sound server
// that was stopped, not killed, says nothing at all).
constexpr auto kStallTimeout = std::chrono::seconds(3);

struct PcmCloser
{
    void operator()(snd_pcm_t *pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

std::string alsaReason(const std::string &what, int error)
{
    return what + ": " + snd_strerror(error);
}

struct CaptureFormat
{
    unsigned rateHz = 0;
    unsigned channels = 0;
    snd_pcm_uframes_t periodFrames = 0;
};

// 16-bit samples, as few channels and a rate as close to the detector's as the device gives.
CaptureFormat configure(snd_pcm_t *pcm, const std::string &device)
{
    snd_pcm_hw_params_t *params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    CaptureFormat format { kPreferredRateHz, 1, 0 };
    unsigned periodMicroseconds = kPeriodMicroseconds;
    unsigned bufferMicroseconds = kBufferMicroseconds;
    int dir = 0;
    int error = snd_pcm_hw_params_any(pcm, params);
    if (error >= 0) {
        error = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_channels_near(pcm, params, &format.channels);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_rate_near(pcm, params, &format.rateHz, &dir);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_buffer_time_near(pcm, params, &bufferMicroseconds, &dir);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_set_period_time_near(pcm, params, &periodMicroseconds, &dir);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params(pcm, params);
    }
    if (error >= 0) {
        error = snd_pcm_hw_params_get_period_size(params, &format.periodFrames, &dir);
    }
    if (error < 0) {
        throw ReceiverError(alsaReason("cannot set up capture device \"" + device + "\"", error));
    }
    return format;
}

} // namespace

class LiveReceiver::Impl
{
public:
    Impl(std::string device, Handlers handlers)
        : device_(std::move(device))
        , handlers_(std::move(handlers))
    {
    }

    ~Impl() { stop(); }

    void start()
    {
        if (running_) {
            return;
        }
        stop(); // joins a thread that ended by itself
        snd_pcm_t *opened = nullptr;
        const int error
            = snd_pcm_open(&opened, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        if (error < 0) {
            throw ReceiverError(
                alsaReason("cannot open capture device \"" + device_ + "\"", error));
        }
        PcmHandle pcm(opened);
        const CaptureFormat format = configure(pcm.get(), device_);
        auto receiver = std::make_unique<DtmfReceiver>(format.rateHz, handlers_.onDigit);
        if (const int startError = snd_pcm_start(pcm.get()); startError < 0) {
            throw ReceiverError(
                alsaReason("cannot start capture on \"" + device_ + "\"", startError));
        }
        stopRequested_ = false;
        running_ = true;
        thread_ = std::thread(
            [this, pcm = std::move(pcm), format, receiver = std::move(receiver)]() mutable {
                if (capture(pcm.get(), format, *receiver) == CaptureEnd::Stalled) {
                    closeUnwaited(std::move(pcm));
                }
                pcm.reset();
                running_ = false;
            });
    }

    void stop()
    {
        stopRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool isRunning() const { return running_; }

private:
    enum class CaptureEnd { Stopped, Failed, Stalled };

    CaptureEnd capture(snd_pcm_t *pcm, const CaptureFormat &format, DtmfReceiver &receiver)
    {
        std::vector<std::int16_t> interleaved(format.periodFrames * format.channels);
        std::vector<float> samples;
        const long framesPerLevel = std::max<long>(1, format.rateHz / kLevelReportsPerSecond);
        long framesSinceLevel = 0;
        float peak = 0;
        int failuresInARow = 0;
        auto lastAudio = std::chrono::steady_clock::now();
        while (!stopRequested_) {
            if (std::chrono::steady_clock::now() - lastAudio > kStallTimeout) {
                report("capture device \"" + device_ + "\" has given no sound for "
                       + std::to_string(kStallTimeout.count()) + " seconds");
                return CaptureEnd::Stalled;
            }
            const int ready = snd_pcm_wait(pcm, kWaitMilliseconds);
            if (ready == 0) {
                continue;
            }
            snd_pcm_sframes_t frames
                = ready < 0 ? ready : snd_pcm_readi(pcm, interleaved.data(), format.periodFrames);
            if (frames == -EAGAIN) {
                continue;
            }
            if (frames < 0) {
                const int error = static_cast<int>(frames);
                if (++failuresInARow > kMaxFailuresInARow || snd_pcm_recover(pcm, error, 1) < 0
                    || snd_pcm_start(pcm) < 0) {
                    report(alsaReason("capture from \"" + device_ + "\" failed", error));
                    return CaptureEnd::Failed;
                }
                continue;
            }
            failuresInARow = 0;
            lastAudio = std::chrono::steady_clock::now();
            samples.resize(static_cast<std::size_t>(frames));
            for (snd_pcm_sframes_t frame = 0; frame < frames; ++frame) {
                const float sample
                    = interleaved[static_cast<std::size_t>(frame) * format.channels] / 32768.0f;
                samples[static_cast<std::size_t>(frame)] = sample;
                peak = std::max(peak, std::fabs(sample));
            }
            try {
                receiver.process(samples);
            } catch (const ReceiverError &error) {
                report(error.what());
                return CaptureEnd::Failed;
            }
            framesSinceLevel += frames;
            if (framesSinceLevel >= framesPerLevel) {
                if (handlers_.onLevel) {
                    handlers_.onLevel(std::min(peak, 1.0f));
                }
                framesSinceLevel = 0;
                peak = 0;
            }
        }
        return CaptureEnd::Stopped;
    }

    // The client library of a server that hangs holds the close for its own 30 s;
    // the stream is closed by a thread nobody waits for, or here if none can be had.
    static void closeUnwaited(PcmHandle pcm)
    {
        try {
            std::thread([pcm = std::move(pcm)]() mutable { pcm.reset(); }).detach();
        } catch (const std::system_error &) {
        }
    }

    void report(const std::string &reason)
    {
        if (handlers_.onError) {
            handlers_.onError(reason);
        }
    }

    std::string device_;
    Handlers handlers_;
    std::thread thread_;
    std::atomic<bool> stopRequested_ = false;
    std::atomic<bool> running_ = false;
};

LiveReceiver::LiveReceiver(std::string device, Handlers handlers)
    : impl_(std::make_unique<Impl>(std::move(device), std::move(handlers)))
{
}

LiveReceiver::~LiveReceiver() = default;

void LiveReceiver::start()
{
    impl_->start();
}

void LiveReceiver::stop()
{
    impl_->stop();
}

bool LiveReceiver::isRunning() const
{
    return impl_->isRunning();
}

std::vector<CaptureDevice> listCaptureDevices()
{
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
        return {};
    }
    std::vector<CaptureDevice> devices;
    for (void **hint = hints; *hint; ++hint) {
        char *name = snd_device_name_get_hint(*hint, "NAME");
        char *description = snd_device_name_get_hint(*hint, "DESC");
        char *direction = snd_device_name_get_hint(*hint, "IOID");
        // No direction means both ways.
        if (name && (!direction || std::string_view(direction) == "Input")) {
            devices.push_back({ name, description ? description : "" });
        }
        std::free(name);
        std::free(description);
        std::free(direction);
    }
    snd_device_name_free_hint(hints);
    std::stable_partition(devices.begin(), devices.end(),
                          [](const CaptureDevice &d) { return d.name == "default"; });
    return devices;
}

} // namespace pipirun
