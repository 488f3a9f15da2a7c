// Reads the pages out of an audio file on a worker thread, so that a long
// recording never freezes the window. One file at a time, in the order asked;
// how far it has come is told as it reads, and it can be cancelled.
#pragma once

#include <pipirun/paging/pagecollector.h>

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>
#include <vector>

namespace pipirun {

struct AudioFileProgress;

struct DecodedRecording
{
    QString path;
    // When it was asked for: its pages belong there among those that came live.
    QDateTime requestedAt;
    std::vector<pipirun::Page> pages;
    QString error; // why it could not be read, in Japanese; empty when it was
    bool cancelled = false;
    bool endedEarly = false; // cut off before the length its header gives
    double firstDamageSeconds = -1; // where a damaged stretch was skipped, if one was
};

class RecordingDecoder : public QObject
{
    Q_OBJECT

public:
    using ProgressHandler = std::function<void(const pipirun::AudioFileProgress &)>;

    explicit RecordingDecoder(QObject *parent = nullptr);
    ~RecordingDecoder() override;

    void decode(const QString &path);
    // Stops the file being read, which gives no pages, and forgets those waiting.
    void cancel();
    bool isBusy() const { return decoding_; }
    qsizetype waitingCount() const { return waiting_.size(); }

    // The work itself, on the calling thread; `stop` ends it early, with no pages.
    static DecodedRecording decodeNow(const QString &path, std::stop_token stop = {},
                                      const ProgressHandler &onProgress = {});

signals:
    // As a file is begun and as it is read: `fraction` 0 to 1, negative for a
    // stream of unknown length; `seconds` of the recording read so far.
    void progressed(const QString &path, double fraction, double seconds);
    void decoded(const DecodedRecording &recording);
    // Nothing is read or waiting any more.
    void idle();

private:
    struct Waiting
    {
        QString path;
        QDateTime requestedAt;
    };

    void startNext();
    ProgressHandler progressReporter(const QString &path);

    QFutureWatcher<DecodedRecording> watcher_;
    // One a file; requested by cancel() and on destruction, so that quitting
    // never waits for a long file or a FIFO.
    std::stop_source stop_;
    QList<Waiting> waiting_;
    QDateTime requestedAt_; // of the file being read
    // Until the result is delivered: a finished future whose signal is still
    // queued must not be replaced.
    bool decoding_ = false;
};

} // namespace pipirun
