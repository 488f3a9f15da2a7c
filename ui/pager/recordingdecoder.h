// Reads the pages out of an audio file on a worker thread, so that a long
// recording never freezes the window. One file at a time, in the order asked.
#pragma once

#include <pipirun/paging/pagecollector.h>

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <stop_token>
#include <vector>

struct DecodedRecording
{
    QString path;
    std::vector<pipirun::Page> pages;
    QString error; // libsndfile's reason when the file could not be read
};

class RecordingDecoder : public QObject
{
    Q_OBJECT

public:
    explicit RecordingDecoder(QObject *parent = nullptr);
    ~RecordingDecoder() override;

    void decode(const QString &path);
    bool isBusy() const { return m_decoding; }

    // The work itself, on the calling thread; `stop` ends it early, with no pages.
    static DecodedRecording decodeNow(const QString &path, std::stop_token stop = {});

signals:
    void decoded(const DecodedRecording &recording);

private:
    void startNext();

    QFutureWatcher<DecodedRecording> m_watcher;
    // Requested on destruction, so that quitting never waits for a long file or a FIFO.
    std::stop_source m_stop;
    QStringList m_waiting;
    // Until the result is delivered: a finished future whose signal is still
    // queued must not be replaced.
    bool m_decoding = false;
};
