/*
 * Reads queued audio files one after another on a worker thread and hands each result back to the
 * object's own thread. decode() queues a path and startNext() launches decodeNow() on it; when the
 * watcher reports the end, its handler emits decoded() and calls startNext() again, until the
 * queue is empty and idle() goes out. The worker leaves the queue, decoding_ and stop_ alone: it
 * works on copies and posts its progress back as queued calls.
 */
#include "recordingdecoder.h"

#include "recordingsmoduleloader.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrentRun>

#include <cmath>
#include <filesystem>

namespace pipirun {

namespace {

using Kind = pipirun::AudioFileError::Kind;

constexpr auto kStallLimit = std::chrono::seconds(10);

struct FaultText
{
    Kind kind;
    const char16_t *text;
};

constexpr const char16_t *kNotAudioText
    = u"音声ファイルではないか、読めない形式です（WAV・FLAC・Ogg などが読めます）";

// The reader's own words are English and libsndfile's; a Japanese user reads these.
constexpr FaultText kFaultTexts[] = {
    { Kind::CannotOpen, u"開けません" },
    { Kind::NotAudio, kNotAudioText },
    { Kind::ReadFailed, u"途中で読めなくなりました" },
};

constexpr const char16_t *kStalledText
    = u"%1 秒のあいだ何も届きませんでした（書き手のいない FIFO かパイプです）";

// Looks at the path again after the failure to find a cause the kind alone cannot tell, such as a
// missing file or a folder. These tests must come before the table, which would answer the same
// kind with its general text. A kind with no entry gets kNotAudioText.
QString faultText(Kind kind, const QString &path)
{
    const QFileInfo file(path);
    if (kind == Kind::CannotOpen && !file.exists()) {
        return QStringLiteral("見つかりません");
    }
    if (kind == Kind::CannotOpen && file.isDir()) {
        return QStringLiteral("ファイルではなくフォルダーです");
    }
    if (kind == Kind::NotAudio && file.isFile() && file.size() == 0) {
        return QStringLiteral("空のファイルです");
    }
    if (kind == Kind::Stalled) {
        return QString::fromUtf16(kStalledText).arg(kStallLimit.count());
    }
    for (const FaultText &fault : kFaultTexts) {
        if (fault.kind == kind) {
            return QString::fromUtf16(fault.text);
        }
    }
    return QString::fromUtf16(kNotAudioText);
}

} // namespace

RecordingDecoder::RecordingDecoder(QObject *parent)
    : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<DecodedRecording>::finished, this, [this] {
        decoding_ = false;
        DecodedRecording recording = watcher_.result();
        recording.requestedAt = requestedAt_;
        emit decoded(recording);
        startNext();
    });
}

RecordingDecoder::~RecordingDecoder()
{
    waiting_.clear();
    stop_.request_stop();
    // The worker's progress handler holds a pointer to this object, so the worker must have ended
    // before the members go.
    watcher_.waitForFinished();
}

void RecordingDecoder::decode(const QString &path)
{
    waiting_.append({ path, QDateTime::currentDateTime() });
    if (!decoding_) {
        startNext();
    }
}

// Emits nothing itself: a file being read still comes back through decoded(), after which
// startNext() finds the queue empty and emits idle().
void RecordingDecoder::cancel()
{
    waiting_.clear();
    stop_.request_stop();
}

void RecordingDecoder::startNext()
{
    if (waiting_.isEmpty()) {
        emit idle();
        return;
    }
    const Waiting next = waiting_.takeFirst();
    decoding_ = true;
    requestedAt_ = next.requestedAt;
    // A requested stop cannot be withdrawn, so each file needs a fresh source; with the old one, a
    // file begun after cancel() would be stopped at once. Both tokens below must be taken after
    // this.
    stop_ = {};
    std::error_code unknown;
    // The error code keeps a missing path from throwing; it counts as not regular and starts at
    // −1, like a pipe.
    const bool regular
        = std::filesystem::is_regular_file(QFile::encodeName(next.path).toStdString(), unknown);
    emit progressed(next.path, regular ? 0 : -1, 0);
    watcher_.setFuture(QtConcurrent::run(&RecordingDecoder::decodeNow, next.path, stop_.get_token(),
                                         progressReporter(next.path)));
}

// Called on the worker for every block; only a change a person can see is sent on.
RecordingDecoder::ProgressHandler RecordingDecoder::progressReporter(const QString &path)
{
    return [this, path, shownPercent = -1, shownSeconds = -1.0,
            stop = stop_.get_token()](const pipirun::AudioFileProgress &progress) mutable {
        // With a known length, 0.424 gives 42 and nothing more is sent until 43. A negative
        // fraction, say −1, gives −100, and then whole seconds decide: 7.2 and 7.9 both floor to 7
        // and are sent once.
        const int percent = static_cast<int>(progress.fractionRead * 100);
        const double seconds = std::floor(progress.secondsRead);
        if (percent == shownPercent && (percent >= 0 || seconds == shownSeconds)) {
            return;
        }
        shownPercent = percent;
        shownSeconds = seconds;
        QMetaObject::invokeMethod(
            this,
            [this, path, stop, fraction = progress.fractionRead, seconds] {
                // A cancelled file's last reports come after the next one has begun.
                if (!stop.stop_requested()) {
                    emit progressed(path, fraction, seconds);
                }
            },
            Qt::QueuedConnection);
    };
}

DecodedRecording RecordingDecoder::decodeNow(const QString &path, std::stop_token stop,
                                             const ProgressHandler &onProgress)
{
    DecodedRecording recording { .path = path, .requestedAt = {}, .pages = {}, .error = {} };
    try {
        // Read as heard: a long silence in the recording ends the digits before it.
        pipirun::PageCollector collector;
        const auto keep = [&recording](std::vector<pipirun::Page> pages) {
            for (pipirun::Page &page : pages) {
                recording.pages.push_back(std::move(page));
            }
        };
        const pipirun::AudioFileSummary summary = recordingsModule().decodeAudioFile(
            QFile::encodeName(path).toStdString(),
            [&](const pipirun::HeardDigit &heard) {
                keep(collector.push(heard.digit, pipirun::DigitTime(heard.startSeconds)));
            },
            { .stop = stop, .stallLimit = kStallLimit, .onProgress = onProgress });
        // Brings out what the collector still holds when the recording ends without a closing
        // silence.
        keep(collector.finish());
        recording.endedEarly = summary.endedEarly;
        recording.firstDamageSeconds = summary.firstDamageSeconds;
    } catch (const pipirun::AudioFileError &error) {
        // Pages finished before the failure are already in the list; a failed or cancelled file
        // gives none.
        recording.pages.clear();
        recording.cancelled = error.kind == Kind::Cancelled;
        if (!recording.cancelled) {
            recording.error = faultText(error.kind, path);
        }
    } catch (const pipirun::ReceiverError &) {
        // A sample rate the receiver cannot take.
        recording.pages.clear();
        recording.error = faultText(Kind::NotAudio, path);
    } catch (const ModuleError &error) {
        recording.error = QString::fromUtf8(error.what());
    }
    return recording;
}

} // namespace pipirun
