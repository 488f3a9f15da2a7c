#include "backgrounddialer.h"

namespace pipirun {

BackgroundDialer::~BackgroundDialer()
{
    if (call_.joinable()) {
        call_.join();
    }
}

void BackgroundDialer::play(ChimoraFunction chimora, std::string dial)
{
    if (isPlaying()) {
        return;
    }
    call_ = std::thread([this, chimora, dial = std::move(dial)] {
        const int result = chimora(dial.c_str());
        // The thread posts this as its last act, so the join waits only for it
        // to return, never for a tone. Should the dialer go first, its
        // destructor joins and Qt drops the posted call with its receiver.
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                call_.join();
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace pipirun
