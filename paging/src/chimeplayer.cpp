/*
 * Plays a sound as a job posted to a worker thread, which play() creates when it is first needed.
 * The job owns its samples and device name and shares the failure handler, so it refers to nothing
 * inside the player.
 */
#include <pipirun/paging/chimeplayer.h>

#include <pipirun/sound/playbackstream.h>
#include <pipirun/sound/streamworker.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace pipirun {

namespace {

std::string reasonFor(int error)
{
    // Errors arrive here as positive errno values, while snd_strerror() takes ALSA's negative
    // codes.
    if (error == ETIMEDOUT) {
        return "the sound output does not play the sound";
    }
    return snd_strerror(-error);
}

} // namespace

ChimePlayer::ChimePlayer(std::string device, int rateHz, FailureHandler onFailure)
    : device_(std::move(device))
    , rateHz_(rateHz)
    , onFailure_(std::make_shared<const FailureHandler>(std::move(onFailure)))
{
}

ChimePlayer::~ChimePlayer() = default;

void ChimePlayer::play(std::span<const int16_t> samples)
{
    if (worker_ && worker_->isBusy()) {
        return;
    }
    // A worker once asked to stop is not used again: the next play() replaces it.
    if (!worker_ || worker_->link().stopRequested()) {
        try {
            worker_ = std::make_unique<sound::StreamWorker>();
        } catch (const std::system_error &error) {
            if (*onFailure_) {
                (*onFailure_)(error.what());
            }
            return;
        }
    }
    // Begins with zeros, so that silence of length kLeadIn goes out before the first sample.
    std::vector<int16_t> sound(static_cast<std::size_t>(rateHz_ * sound::kLeadIn.count() / 1000));
    sound.insert(sound.end(), samples.begin(), samples.end());
    worker_->post([device = device_, rateHz = static_cast<unsigned>(rateHz_),
                   sound = std::move(sound), onFailure = onFailure_](sound::WorkerLink &link) {
        sound::PlaybackStream stream(device, rateHz, link);
        // A sound cut short on purpose ends with ECANCELED and is no failure to report.
        if ((stream.open() && stream.write(sound) && stream.drain())
            || stream.error() == ECANCELED) {
            return;
        }
        link.deliver([&] {
            if (*onFailure) {
                (*onFailure)(reasonFor(stream.error()));
            }
        });
    });
}

void ChimePlayer::stop()
{
    if (worker_) {
        worker_->stop();
    }
}

} // namespace pipirun
