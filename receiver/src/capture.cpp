/*
 * Runs live listening on a worker thread of its own. start() posts listen() to a StreamWorker;
 * listen() makes one CaptureSession per open of the device, which feeds the sound it reads to a
 * DtmfReceiver. Digits, levels and losses go to the handlers through the WorkerLink, which also
 * carries the stop request. A session is used in order: open(), then hear() only if that
 * succeeded. A loss ends the session but not the listening: listen() reports it, rests and opens a
 * new one.
 */
#include <pipirun/capture.h>

#include <pipirun/sound/capturestream.h>
#include <pipirun/sound/retrydelay.h>
#include <pipirun/sound/streamworker.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include <alsa/asoundlib.h>

namespace pipirun {

namespace {

using sound::Clock;
using sound::WorkerLink;

// Only a wish: everything after the open reckons with the rate the stream reports.
constexpr unsigned kPreferredRateHz = 8000;
constexpr int kLevelReportsPerSecond = 20;

std::string quoted(const std::string &device)
{
    return "\"" + device + "\"";
}

std::string secondsText(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", duration.count() / 1000.0);
    return text;
}

// One open of the device, heard until it fails, stalls or is stopped.
class CaptureSession
{
public:
    // Device, handlers, tones and link are kept by reference and must outlive the session.
    CaptureSession(const std::string &device, const LiveReceiver::Handlers &handlers,
                   const std::vector<double> &rejectedTonesHz, Clock::time_point listeningSince,
                   WorkerLink &link)
        : device_(device)
        , handlers_(handlers)
        , rejectedTonesHz_(rejectedTonesHz)
        , listeningSince_(listeningSince)
        , link_(link)
        , stream_(std::make_shared<sound::CaptureStream>(device, kPreferredRateHz, link))
    {
    }

    // Empty when it opened; else why not.
    std::optional<std::string> open()
    {
        // error() holds a positive errno value, while snd_strerror() takes ALSA's negative ones,
        // hence the minus sign.
        if (!stream_->open()) {
            return "cannot open capture device " + quoted(device_) + ": "
                + snd_strerror(-stream_->error());
        }
        // Puts the digits of every session on one time line: in a session opened 12 s after
        // listening began, a digit 1.5 s in is reported at 13.5 s.
        const double offsetSeconds
            = std::chrono::duration<double>(Clock::now() - listeningSince_).count();
        try {
            // The callback holds `this`, so the session must stay where it is once opened.
            receiver_.emplace(
                stream_->rateHz(),
                [this, offsetSeconds](HeardDigit heard) {
                    heard.startSeconds += offsetSeconds;
                    deliver(handlers_.onDigit, heard);
                },
                DtmfReceiver::Options { .channels = static_cast<int>(stream_->channels()),
                                        .rejectedTonesHz = rejectedTonesHz_ });
        } catch (const ReceiverError &error) {
            return "cannot listen on " + quoted(device_) + ": " + error.what();
        }
        return std::nullopt;
    }

    // Hears until the capture ends; nothing when it was stopped.
    std::optional<CaptureLoss> hear()
    {
        std::vector<float> samples;
        // At 8,000 Hz this is 400 frames; the floor of 1 holds for rates below 20 Hz.
        const long framesPerLevel
            = std::max<long>(1, static_cast<long>(stream_->rateHz()) / kLevelReportsPerSecond);
        long framesSinceLevel = 0;
        float peak = 0;
        while (stream_->read(samples)) {
            if (samples.empty()) {
                continue;
            }
            // Set by any samples at all, even silent ones: it tells a device that delivers from
            // one that merely opens.
            gaveSound_ = true;
            // One peak over all channels together.
            for (float sample : samples) {
                peak = std::max(peak, std::fabs(sample));
            }
            try {
                receiver_->process(samples);
            } catch (const ReceiverError &error) {
                return CaptureLoss { CaptureLoss::Kind::Failed, error.what(), {} };
            }
            // Samples count every channel, frames do not: 800 samples of two channels are 400
            // frames.
            framesSinceLevel += static_cast<long>(samples.size() / stream_->channels());
            // Checked once per block read, so a block longer than the interval gives a single
            // level.
            if (framesSinceLevel >= framesPerLevel) {
                deliver(handlers_.onLevel, std::min(peak, 1.0f));
                framesSinceLevel = 0;
                peak = 0;
            }
        }
        // read() returns false for a stop as well as for a failure; only the error code tells them
        // apart.
        switch (stream_->error()) {
        case ECANCELED:
            return std::nullopt;
        case ETIMEDOUT:
            return CaptureLoss { CaptureLoss::Kind::Stalled,
                                 "capture device " + quoted(device_) + " has given no sound for "
                                     + secondsText(sound::kStallTimeout) + " seconds",
                                 {} };
        default:
            return CaptureLoss { CaptureLoss::Kind::Failed,
                                 "capture from " + quoted(device_)
                                     + " failed: " + snd_strerror(-stream_->error()),
                                 {},
                                 stream_->error() };
        }
    }

    bool gaveSound() const { return gaveSound_; }
    // Needs the stream, so it must not be called after closeAside(), which gives the stream away.
    int error() const { return stream_->error(); }

    // A stalled stream's close waits on the server for the client's own 30 s;
    // a worker of its own does that, and nobody waits for it.
    void closeAside()
    {
        try {
            sound::StreamWorker closer;
            closer.release(std::move(stream_));
        } catch (const std::system_error &) {
            // With no thread to be had, the reference is dropped here, and if it is the last one
            // this thread does the closing.
            stream_.reset();
        }
    }

private:
    template<class Handler, class... Arguments>
    void deliver(const Handler &handler, Arguments... arguments)
    {
        if (handler) {
            // The callable refers to this call's own arguments, so it is valid only until
            // deliver() returns.
            link_.deliver([&] { handler(arguments...); });
        }
    }

    const std::string &device_;
    const LiveReceiver::Handlers &handlers_;
    const std::vector<double> &rejectedTonesHz_;
    const Clock::time_point listeningSince_;
    WorkerLink &link_;
    std::shared_ptr<sound::CaptureStream> stream_;
    // Empty until open() succeeds; hear() uses it unchecked.
    std::optional<DtmfReceiver> receiver_;
    bool gaveSound_ = false;
};

// The capture thread's whole work: opens, hears, and after each loss waits
// and opens again, until stopped or, unless told to retry it, the first open fails.
void listen(const std::string &device, const LiveReceiver::Handlers &handlers,
            const LiveReceiver::Options &options, WorkerLink &link)
{
    // Taken once, before the first open, so that all sessions share the same zero.
    const Clock::time_point listeningSince = Clock::now();
    sound::RetryDelay retryDelay;
    bool everOpened = false;
    while (!link.stopRequested()) {
        CaptureSession session(device, handlers, options.rejectedTonesHz, listeningSince, link);
        std::optional<CaptureLoss> loss;
        if (std::optional<std::string> refused = session.open()) {
            // Once an open has succeeded, a later refusal is a loss to be retried, whatever the
            // option says.
            if (!everOpened && !options.retryFirstOpen) {
                if (handlers.onError) {
                    link.deliver([&] { handlers.onError(*refused); });
                }
                return;
            }
            loss = CaptureLoss { CaptureLoss::Kind::Failed, *refused, {}, session.error() };
        } else {
            everOpened = true;
            if (handlers.onListening) {
                link.deliver(handlers.onListening);
            }
            loss = session.hear();
            if (!loss) {
                return; // stopped
            }
            // A device that opens but delivers nothing does not start the delays afresh.
            if (session.gaveSound()) {
                retryDelay.reset();
            }
            if (loss->kind == CaptureLoss::Kind::Stalled) {
                session.closeAside();
            }
        }
        // Set before onLost is called, so that the handler learns how long the wait will be.
        loss->retryIn = retryDelay.next();
        if (handlers.onLost) {
            link.deliver([&] { handlers.onLost(*loss); });
        }
        // False when a stop cuts the rest short.
        if (!link.rest(loss->retryIn)) {
            return;
        }
    }
}

} // namespace

class LiveReceiver::Impl
{
public:
    Impl(std::string device, Handlers handlers, Options options)
        : device_(std::move(device))
        , handlers_(std::make_shared<const Handlers>(std::move(handlers)))
        , options_(std::move(options))
    {
    }

    void start()
    {
        // A worker told to stop no longer counts as running, so start() may replace it while it is
        // still finishing.
        if (isRunning()) {
            return;
        }
        try {
            worker_ = std::make_unique<sound::StreamWorker>();
        } catch (const std::system_error &error) {
            // Called directly on the caller's thread, as there is no worker to deliver it.
            if (handlers_->onError) {
                handlers_->onError(std::string("cannot start listening: ") + error.what());
            }
            return;
        }
        // The job holds copies of the device and options and a share in the handlers, so it needs
        // nothing from this Impl.
        worker_->post([device = device_, handlers = handlers_, options = options_](
                          WorkerLink &link) { listen(device, *handlers, options, link); });
    }

    void stop()
    {
        if (worker_) {
            worker_->stop();
        }
    }

    // True at once if start() never made a worker.
    bool waitUntilClosed(Clock::duration atMost) { return !worker_ || worker_->awaitEnd(atMost); }

    bool isRunning() const
    {
        // Turns false as soon as a stop is requested, though the worker may still be busy;
        // waitUntilClosed() waits for its end.
        return worker_ && !worker_->link().stopRequested() && worker_->isBusy();
    }

private:
    const std::string device_;
    const std::shared_ptr<const Handlers> handlers_;
    const Options options_;
    std::unique_ptr<sound::StreamWorker> worker_;
};

LiveReceiver::LiveReceiver(std::string device, Handlers handlers, Options options)
    : impl_(std::make_unique<Impl>(std::move(device), std::move(handlers), std::move(options)))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
LiveReceiver::~LiveReceiver() = default;

void LiveReceiver::start()
{
    impl_->start();
}

void LiveReceiver::stop()
{
    impl_->stop();
}

bool LiveReceiver::waitUntilClosed(std::chrono::steady_clock::duration atMost)
{
    return impl_->waitUntilClosed(atMost);
}

bool LiveReceiver::isRunning() const
{
    return impl_->isRunning();
}

} // namespace pipirun
