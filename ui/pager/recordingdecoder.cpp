#include "recordingdecoder.h"

#include <pipirun/receiver.h>

#include <QFile>
#include <QtConcurrentRun>

RecordingDecoder::RecordingDecoder(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcher<DecodedRecording>::finished, this, [this] {
        m_decoding = false;
        emit decoded(m_watcher.result());
        startNext();
    });
}

RecordingDecoder::~RecordingDecoder()
{
    m_waiting.clear();
    m_stop.request_stop();
    m_watcher.waitForFinished();
}

void RecordingDecoder::decode(const QString &path)
{
    m_waiting.append(path);
    if (!m_decoding)
        startNext();
}

void RecordingDecoder::startNext()
{
    if (m_waiting.isEmpty())
        return;
    m_decoding = true;
    m_watcher.setFuture(
        QtConcurrent::run(&RecordingDecoder::decodeNow, m_waiting.takeFirst(), m_stop.get_token()));
}

DecodedRecording RecordingDecoder::decodeNow(const QString &path, std::stop_token stop)
{
    DecodedRecording recording { .path = path, .pages = {}, .error = {} };
    try {
        // Read as heard: a long silence in the recording ends the digits before it.
        pipirun::PageCollector collector;
        const auto keep = [&recording](std::vector<pipirun::Page> pages) {
            for (pipirun::Page &page : pages)
                recording.pages.push_back(std::move(page));
        };
        for (const pipirun::HeardDigit &heard :
             pipirun::decodeAudioFile(QFile::encodeName(path).toStdString(),
                                      { .stop = stop, .stallLimit = std::chrono::seconds(10) }))
            keep(collector.push(heard.digit, pipirun::DigitTime(heard.startSeconds)));
        keep(collector.finish());
    } catch (const pipirun::ReceiverError &error) {
        recording.error = QString::fromStdString(error.what());
    }
    return recording;
}
