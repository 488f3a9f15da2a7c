// The receiving window: listens on a capture device like a pager, shows each
// message as it arrives and keeps a history; also reads recordings and typed
// digits.
#pragma once

#include "desktopnotifier.h"
#include "pagersettings.h"
#include <pipirun/paging/pagecollector.h>

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QMessageBox;

namespace Ui {
class PagerWindow;
}

namespace pipirun {

class CaptureListener;
class ChimePlayer;
class HistoryModel;
class RecordingDecoder;
struct DecodedRecording;

class PagerWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PagerWindow(QWidget *parent = nullptr);
    ~PagerWindow() override;

    HistoryModel *history() const { return history_; }
    bool isListening() const;

public slots:
    void startListening();
    // As soon as the window has painted: opening the sound system maps the sound
    // server's client library, which the first paint does not need.
    void startListeningOncePainted();
    void stopListening();
    void openRecording(const QString &path);
    // A window of its own with the picture of the recording and the digits heard in it.
    void showRecordingPicture(const QString &path);
    // A page that came by a call, with the caller's identity.
    void showCallPage(const pipirun::Page &page, const QString &caller);
    void showCallFailure(const QString &reason);
    // A registration refresh that failed (the agent keeps trying), or one that won it back.
    void showRegistrationLost(const QString &reason);
    void showRegistrationRestored();
    // Where calls reach the pager, once it answers them.
    void showCallAddress(const QString &address);

signals:
    // "終わり" or the close box.
    void endRequested();
    // Each page as it enters the history.
    void pageShown();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void toggleListening();
    void startDueListening();
    void chooseDevice(int index);
    void setChimeMuted(bool muted);
    void showHeardDigit(char digit);
    void expireWaitingDigits();
    void playChime();
    void showCaptureLoss(bool stalled, const QString &reason, std::chrono::milliseconds retryIn);
    void showCaptureFailure(const QString &reason);
    void chooseRecording();
    void showRecording(const DecodedRecording &recording);
    void showReadingProgress(const QString &path, double fraction, double seconds);
    void hideReadingProgress();
    void clearHistory();
    void undoClearHistory();
    void exportHistory();
    void showChosenPage(const QModelIndex &current);
    void readTypedDigits(const QString &typed);
    void keepTypedPages();

private:
    void followPaletteInPlaceholders();
    void showPage(const pipirun::Page &page, const QString &source);
    void announcePage(const pipirun::Page &page, const QString &source);
    void showWaitingDigits();
    void finishPendingPages();
    bool isBusyListening() const;
    void showListeningState();
    void showNotice(const QString &title, const QString &text);
    void showFileProblem(const QString &sentence);

    std::unique_ptr<Ui::PagerWindow> ui;
    PagerSettings settings_;
    HistoryModel *history_;
    CaptureListener *listener_;
    RecordingDecoder *recordingDecoder_;
    std::unique_ptr<pipirun::ChimePlayer> chimePlayer_;
    DesktopNotifier notifier_;
    pipirun::PageCollector collector_;
    // Fires when the digits waiting for the rest of their page time out.
    QTimer waitingDigitsTimer_;
    QTimer chimeDelay_; // runs while a chime waits for a quiet line
    QString lastDigits_;
    bool listeningDue_ = false; // until the first paint, or a start or stop before it
    // When the newest page that did not come from a file was shown: a file
    // opened before it never takes the display from it.
    QDateTime lastPageShownAt_;
    // What went wrong with files since the notice was last closed, in one notice.
    QPointer<QMessageBox> fileNotice_;
    QStringList fileProblems_;
};

} // namespace pipirun
