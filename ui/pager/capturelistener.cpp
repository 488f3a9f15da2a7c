#include "capturelistener.h"

#include <pipirun/capture.h>
#include <pipirun/receiver.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr auto kSilenceLimit = 2s;
// How long going away waits for captures still opening or closing; a hung
// server holds one for half a minute, and the process may end without it.
constexpr auto kBackgroundWait = 2s;

} // namespace

// The capture threads' way back to the listener, cut when the listener goes.
struct CaptureListener::Relay
{
    std::mutex mutex;
    CaptureListener *listener = nullptr;
    int working = 0; // threads that open or close a capture
    std::condition_variable idle;
};

CaptureListener::CaptureListener(QObject *parent)
    : QObject(parent)
    , m_relay(std::make_shared<Relay>())
{
    m_relay->listener = this;
    m_silenceWatch.setSingleShot(true);
    m_silenceWatch.setInterval(kSilenceLimit);
    connect(&m_silenceWatch, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("%1 秒以上、音が届いていません")
                 .arg(std::chrono::seconds(kSilenceLimit).count()));
    });
}

CaptureListener::~CaptureListener()
{
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->listener = nullptr;
    }
    stop();
    std::unique_lock lock(m_relay->mutex);
    m_relay->idle.wait_for(lock, kBackgroundWait, [this] { return m_relay->working == 0; });
}

void CaptureListener::inBackground(std::function<void()> work)
{
    {
        std::lock_guard lock(m_relay->mutex);
        ++m_relay->working;
    }
    std::thread([relay = m_relay, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what it held goes here, not on the listener's thread
        std::lock_guard lock(relay->mutex);
        --relay->working;
        relay->idle.notify_all();
    }).detach();
}

void CaptureListener::start(const QString &device)
{
    stop();
    m_device = device;
    const unsigned generation = ++m_generation;
    // Runs `call` on this object's thread, unless the receiver has been replaced by then.
    const auto later = [relay = m_relay, generation](auto call) {
        std::lock_guard lock(relay->mutex);
        if (CaptureListener *listener = relay->listener) {
            QMetaObject::invokeMethod(
                listener,
                [listener, generation, call] {
                    if (generation == listener->m_generation)
                        call(listener);
                },
                Qt::QueuedConnection);
        }
    };
    pipirun::LiveReceiver::Handlers handlers {
        .onDigit =
            [later](const pipirun::HeardDigit &heard) {
                later([digit = heard.digit](CaptureListener *listener) {
                    emit listener->digitHeard(digit);
                });
            },
        .onLevel =
            [later](float peak) {
                later([peak](CaptureListener *listener) {
                    listener->m_silenceWatch.start();
                    emit listener->levelChanged(peak);
                });
            },
        .onError =
            [later](const std::string &reason) {
                later([text = QString::fromStdString(reason)](CaptureListener *listener) {
                    listener->fail(text);
                });
            },
    };
    m_starting = std::make_shared<pipirun::LiveReceiver>(device.toStdString(), std::move(handlers));
    inBackground([relay = m_relay, generation, receiver = m_starting] {
        QString error;
        try {
            receiver->start();
        } catch (const pipirun::ReceiverError &failure) {
            error = QString::fromStdString(failure.what());
        }
        std::lock_guard lock(relay->mutex);
        if (CaptureListener *listener = relay->listener) {
            QMetaObject::invokeMethod(
                listener,
                [listener, generation, receiver, error] {
                    if (generation == listener->m_generation)
                        listener->finishStarting(receiver, error);
                    else // stopped or started afresh meanwhile
                        listener->inBackground([receiver] { receiver->stop(); });
                },
                Qt::QueuedConnection);
        }
    });
}

void CaptureListener::finishStarting(const std::shared_ptr<pipirun::LiveReceiver> &receiver,
                                     const QString &error)
{
    m_starting.reset();
    if (!error.isEmpty()) {
        emit failed(error);
        return;
    }
    m_receiver = receiver;
    m_silenceWatch.start();
    emit started();
}

void CaptureListener::stop()
{
    ++m_generation;
    m_silenceWatch.stop();
    // Ending a capture closes its device, which a hung sound server holds up
    // for half a minute: that wait is not this thread's. A capture still
    // opening ends on its own thread.
    m_starting.reset();
    if (m_receiver)
        inBackground([receiver = std::move(m_receiver)] { receiver->stop(); });
    m_receiver.reset();
}

void CaptureListener::fail(const QString &reason)
{
    stop();
    emit levelChanged(0.0f);
    emit failed(reason);
}
