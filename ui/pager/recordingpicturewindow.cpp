/*
 * Shows one audio file's picture in a window of its own, with the digits and pages heard summed up
 * in words. The constructor starts read() on a worker at once; its result travels through the
 * watcher to showResult(), which fills the label and the picture on the window's thread. The
 * worker has no access to the widgets, and finished() is emitted whether the file could be read or
 * not.
 */
#include "recordingpicturewindow.h"

#include "recordingpicture.h"
#include "recordingsmoduleloader.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <array>
#include <utility>

namespace pipirun {

namespace {

using Kind = pipirun::AudioFileError::Kind;

// The rest of a long recording's pages are in the history and on the picture.
constexpr qsizetype kListedPages = 5;

constexpr std::array kReasons = {
    std::pair { Kind::CannotOpen, "ファイルを開けません" },
    std::pair { Kind::NotAudio, "読める形式の音声ではありません" },
    std::pair { Kind::ReadFailed, "途中で読めなくなりました" },
    std::pair { Kind::Stalled, "音が届かなくなりました" },
    std::pair { Kind::Cancelled, "読むのをやめました" },
};

// A kind needs an entry in the table to be told as a failure: showResult() takes an empty reason
// to mean that the file was read.
QString reasonOf(Kind kind)
{
    for (const auto &[known, reason] : kReasons) {
        if (known == kind) {
            return QString::fromUtf8(reason);
        }
    }
    return {};
}

} // namespace

RecordingPictureWindow::RecordingPictureWindow(const QString &path, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , path_(path)
    , summary_(new QLabel(this))
    , picture_(new RecordingPicture(this))
{
    const QString name = QFileInfo(path).fileName();
    setWindowTitle(QStringLiteral("録音の図 — %1").arg(name));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_->setText(QStringLiteral("「%1」を読んでいます・・・").arg(name));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("閉じる(&C)"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(picture_, 1);
    layout->addWidget(buttons);

    // Connected before the future is set, so that a file that ends at once is not missed.
    connect(&watcher_, &QFutureWatcher<PicturedRecording>::finished, this,
            [this] { showResult(watcher_.result()); });
    watcher_.setFuture(QtConcurrent::run(&RecordingPictureWindow::read, path, stop_.get_token()));
}

RecordingPictureWindow::~RecordingPictureWindow()
{
    // The stop must come before the wait, which could otherwise last as long as the file takes to
    // read.
    stop_.request_stop();
    watcher_.waitForFinished();
}

QString RecordingPictureWindow::summary() const
{
    return summary_->text();
}

// Gathers the digits while the spectrum is made, so that the file is read once, and builds the
// pages from them afterwards. An error is turned into text here, for the window to show in place
// of a picture. The pages are still built from digits heard before a failure, but showResult()
// leaves them out.
PicturedRecording RecordingPictureWindow::read(const QString &path, std::stop_token stop)
{
    PicturedRecording recording;
    const std::string file = QFile::encodeName(path).toStdString();
    const pipirun::AudioFileOptions options { .stop = stop,
                                              .stallLimit = std::chrono::seconds(10) };
    try {
        recording.spectrogram = recordingsModule().spectrogramOfFile(
            file,
            [&recording](const pipirun::HeardDigit &heard) { recording.digits.push_back(heard); },
            options);
    } catch (const pipirun::AudioFileError &error) {
        recording.error = reasonOf(error.kind);
    } catch (const pipirun::ReceiverError &) {
        recording.error = reasonOf(Kind::NotAudio);
    } catch (const ModuleError &error) {
        recording.error = QString::fromUtf8(error.what());
    }
    pipirun::PageCollector collector;
    const auto keep = [&recording](std::vector<pipirun::Page> pages) {
        for (pipirun::Page &page : pages) {
            recording.pages.push_back(std::move(page));
        }
    };
    for (const pipirun::HeardDigit &heard : recording.digits) {
        // The start times go in with the digits, for a long silence between two of them ends a
        // page.
        keep(collector.push(heard.digit, pipirun::DigitTime(heard.startSeconds)));
    }
    keep(collector.finish());
    return recording;
}

void RecordingPictureWindow::showResult(const PicturedRecording &recording)
{
    const QString name = QFileInfo(path_).fileName();
    // The picture stays empty after a failure; the label alone tells why.
    if (!recording.error.isEmpty()) {
        summary_->setText(
            QStringLiteral("「%1」を読めませんでした（%2）。").arg(name, recording.error));
        emit finished();
        return;
    }
    picture_->setRecording(recording.spectrogram, recording.digits);
    QStringList pages;
    for (const pipirun::Page &page : recording.pages) {
        // Tested before a page is added, so the line for the rest appears only when there is a
        // sixth page: 8 pages give five lines and one for the other 3, while exactly 5 give no
        // such line.
        if (pages.size() == kListedPages) {
            pages.append(
                QStringLiteral("ほか %1 件").arg(std::ssize(recording.pages) - kListedPages));
            break;
        }
        const QString number = QString::fromStdString(page.number);
        const QString text = QString::fromStdString(page.text);
        // A page may carry a text, a number to call or both; the telephone sign is left out when
        // there is no number.
        pages.append(QStringLiteral("%1 秒：%2")
                         .arg(page.startedAt.count(), 0, 'f', 1)
                         .arg(number.isEmpty()     ? text
                                  : text.isEmpty() ? QStringLiteral("℡ %1").arg(number)
                                                   : QStringLiteral("℡ %1　%2").arg(number, text)));
    }
    // The duration is given even when no digits were heard, so that a silent recording can be told
    // from one that could not be read.
    summary_->setText(recording.digits.empty()
                          ? QStringLiteral("「%1」（%2 秒）に数字は聞こえませんでした。")
                                .arg(name)
                                .arg(recording.spectrogram.durationSeconds, 0, 'f', 1)
                          : QStringLiteral("「%1」（%2 秒）に聞こえた数字 %3 個\n%4")
                                .arg(name)
                                .arg(recording.spectrogram.durationSeconds, 0, 'f', 1)
                                .arg(recording.digits.size())
                                .arg(pages.join(u'\n')));
    emit finished();
}

} // namespace pipirun
