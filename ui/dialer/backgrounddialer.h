// Runs one tone library call at a time off the user-interface thread, so the
// window keeps repainting while the tones play.
#pragma once

#include <chimo32.h>

#include <QObject>

#include <string>
#include <thread>

namespace pipirun {

class BackgroundDialer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~BackgroundDialer() override; // waits for a call still playing

    bool isPlaying() const { return call_.joinable(); }

    // Plays `dial` with `chimora`; does nothing while a call is playing.
    void play(ChimoraFunction chimora, std::string dial);

signals:
    void finished(int result);

private:
    std::thread call_;
};

} // namespace pipirun
