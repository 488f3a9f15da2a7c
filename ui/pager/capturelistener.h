// Live capture for the window: the receiver's thread callbacks arrive as
// signals on the thread of this object. Neither starting, stopping nor going
// away ever waits on a sound server that has stopped answering.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace pipirun {

class LiveReceiver;

class CaptureListener : public QObject
{
    Q_OBJECT

public:
    explicit CaptureListener(QObject *parent = nullptr);
    ~CaptureListener() override;

    // Opens the device off this thread; started() or failed() tells how it
    // went. A capture lost later is opened again by itself (lost(), then
    // started() once it is back).
    void start(const QString &device);
    void stop();
    bool isStarting() const { return state_ == State::Starting; }
    bool isListening() const { return state_ == State::Listening; }
    bool isReopening() const { return state_ == State::Reopening; }
    QString device() const { return device_; }

signals:
    void started();
    void digitHeard(char digit);
    void levelChanged(float peak);
    // Listening pauses; the device is opened again after `retryIn`. `stalled`:
    // no sound came at all; else `reason` says what went wrong, in the window's
    // language (the sound system's own words go to standard error).
    void lost(bool stalled, const QString &reason, std::chrono::milliseconds retryIn);
    // Listening has ended: the device could not be opened.
    void failed(const QString &reason);

private:
    enum class State { Stopped, Starting, Listening, Reopening };

    // Runs `call` on this object's thread, unless the capture has been
    // replaced or stopped by then.
    template<class Call> void later(unsigned generation, Call call);
    void warnOnce(const QString &reason);

    std::unique_ptr<pipirun::LiveReceiver> receiver_;
    QString device_;
    State state_ = State::Stopped;
    // Calls still queued from a capture that has since been stopped are dropped.
    unsigned generation_ = 0;
    QString lastWarning_;
};

} // namespace pipirun
