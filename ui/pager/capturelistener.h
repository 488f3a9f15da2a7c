// Live capture for the window: the receiver's thread callbacks arrive as
// signals on the thread of this object. Neither stopping nor going away ever
// waits long on a sound server that has stopped answering.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace pipirun {
class LiveReceiver;
}

class CaptureListener : public QObject
{
    Q_OBJECT

public:
    explicit CaptureListener(QObject *parent = nullptr);
    ~CaptureListener() override;

    // Opens the device off this thread, since a hung sound server holds an
    // open up for half a minute; started() or failed() tells how it went.
    void start(const QString &device);
    void stop();
    bool isStarting() const { return m_starting != nullptr; }
    bool isListening() const { return m_receiver != nullptr; }
    QString device() const { return m_device; }

signals:
    void started();
    void digitHeard(char digit);
    void levelChanged(float peak);
    // Capture has stopped; `reason` is the sound system's own words.
    void failed(const QString &reason);

private:
    struct Relay;

    void fail(const QString &reason);
    void finishStarting(const std::shared_ptr<pipirun::LiveReceiver> &receiver,
                        const QString &error);
    // Runs `work` on a thread of its own that going away waits for, a little.
    void inBackground(std::function<void()> work);

    std::shared_ptr<Relay> m_relay;
    std::shared_ptr<pipirun::LiveReceiver> m_starting;
    std::shared_ptr<pipirun::LiveReceiver> m_receiver;
    QString m_device;
    // Calls still queued from a receiver that has since been replaced are dropped.
    unsigned m_generation = 0;
    // The receiver reports the level many times a second while sound comes in;
    // a device or server that hangs sends nothing and reports no error.
    QTimer m_silenceWatch;
};
