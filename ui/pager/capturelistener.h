// Live capture for the window: the receiver's thread callbacks arrive as
// signals on the thread of this object.
#pragma once

#include <QObject>
#include <QString>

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

    // False, with failed() emitted, when the device cannot be opened.
    bool start(const QString &device);
    void stop();
    bool isListening() const { return m_receiver != nullptr; }
    QString device() const { return m_device; }

signals:
    void digitHeard(char digit);
    void levelChanged(float peak);
    // Capture has stopped; `reason` is the sound system's own words.
    void failed(const QString &reason);

private:
    void fail(const QString &reason);

    std::unique_ptr<pipirun::LiveReceiver> m_receiver;
    QString m_device;
    // Calls still queued from a receiver that has since been replaced are dropped.
    unsigned m_generation = 0;
};
