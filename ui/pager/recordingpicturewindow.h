// A window of its own for the picture of one recording, read on a worker thread; closing it
// stops the reading.
#pragma once

#include <pipirun/paging/pagecollector.h>
#include <pipirun/receiver.h>
#include <pipirun/spectrogram.h>

#include <QFutureWatcher>
#include <QString>
#include <QWidget>

#include <stop_token>
#include <vector>

class QLabel;

namespace pipirun {
class RecordingPicture;

struct PicturedRecording
{
    pipirun::Spectrogram spectrogram;
    std::vector<pipirun::HeardDigit> digits;
    std::vector<pipirun::Page> pages;
    QString error; // why the file could not be read, for a person
};

class RecordingPictureWindow : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingPictureWindow(const QString &path, QWidget *parent = nullptr);
    ~RecordingPictureWindow() override;

    bool isReading() const { return watcher_.isRunning(); }
    RecordingPicture *picture() const { return picture_; }
    QString summary() const;

    // The work itself, on the calling thread.
    static PicturedRecording read(const QString &path, std::stop_token stop = {});

signals:
    void finished();

private:
    void showResult(const PicturedRecording &recording);

    QString path_;
    QLabel *summary_;
    RecordingPicture *picture_;
    QFutureWatcher<PicturedRecording> watcher_;
    std::stop_source stop_;
};

} // namespace pipirun
