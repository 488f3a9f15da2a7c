#include "capturelistener.h"

#include <pipirun/capture.h>
#include <pipirun/receiver.h>

CaptureListener::CaptureListener(QObject *parent)
    : QObject(parent)
{
}

CaptureListener::~CaptureListener()
{
    // Joins the capture thread while this object can still take its calls.
    stop();
}

bool CaptureListener::start(const QString &device)
{
    stop();
    m_device = device;
    const unsigned generation = ++m_generation;
    // Runs `call` on this object's thread, unless the receiver has been replaced by then.
    const auto later = [this, generation](auto call) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, call] {
                if (generation == m_generation)
                    call();
            },
            Qt::QueuedConnection);
    };
    pipirun::LiveReceiver::Handlers handlers {
        .onDigit =
            [this, later](const pipirun::HeardDigit &heard) {
                later([this, digit = heard.digit] { emit digitHeard(digit); });
            },
        .onLevel = [this, later](float peak) { later([this, peak] { emit levelChanged(peak); }); },
        .onError =
            [this, later](const std::string &reason) {
                later([this, text = QString::fromStdString(reason)] { fail(text); });
            },
    };
    auto receiver
        = std::make_unique<pipirun::LiveReceiver>(device.toStdString(), std::move(handlers));
    try {
        receiver->start();
    } catch (const pipirun::ReceiverError &error) {
        emit failed(QString::fromStdString(error.what()));
        return false;
    }
    m_receiver = std::move(receiver);
    return true;
}

void CaptureListener::stop()
{
    ++m_generation;
    m_receiver.reset();
}

void CaptureListener::fail(const QString &reason)
{
    stop();
    emit levelChanged(0.0f);
    emit failed(reason);
}
