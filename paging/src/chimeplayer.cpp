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
    if (error == ETIMEDOUT)
        return "the sound output does not play the sound";
    return snd_strerror(-error);
}

} // namespace

ChimePlayer::ChimePlayer(std::string device, int rateHz, FailureHandler onFailure)
    : m_device(std::move(device))
    , m_rateHz(rateHz)
    , m_onFailure(std::make_shared<const FailureHandler>(std::move(onFailure)))
{
}

ChimePlayer::~ChimePlayer() = default;

void ChimePlayer::play(std::span<const int16_t> samples)
{
    if (m_worker && m_worker->isBusy())
        return;
    if (!m_worker || m_worker->link().stopRequested()) {
        try {
            m_worker = std::make_unique<sound::StreamWorker>();
        } catch (const std::system_error &error) {
            if (*m_onFailure)
                (*m_onFailure)(error.what());
            return;
        }
    }
    std::vector<int16_t> sound(static_cast<std::size_t>(m_rateHz * sound::kLeadIn.count() / 1000));
    sound.insert(sound.end(), samples.begin(), samples.end());
    m_worker->post([device = m_device, rateHz = static_cast<unsigned>(m_rateHz),
                    sound = std::move(sound), onFailure = m_onFailure](sound::WorkerLink &link) {
        sound::PlaybackStream stream(device, rateHz, link);
        if ((stream.open() && stream.write(sound) && stream.drain()) || stream.error() == ECANCELED)
            return;
        link.deliver([&] {
            if (*onFailure)
                (*onFailure)(reasonFor(stream.error()));
        });
    });
}

void ChimePlayer::stop()
{
    if (m_worker)
        m_worker->stop();
}

} // namespace pipirun
