#include "pagerwindow.h"

#include "capturelistener.h"
#include "historymodel.h"
#include "historystore.h"
#include "recordingdecoder.h"
#include "recordingpicturewindow.h"
#include "ui_pagerwindow.h"
#include <pipirun/paging/chime.h>
#include <pipirun/paging/chimeplayer.h>

#include <captions.h>
#include <pipirun/sound/timing.h>
#include <windowservices.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>

namespace pipirun {

namespace {

constexpr const char *kPlaybackDevice = "default";
// Touch tones come a digit about every 130 ms while a caller keys; the chime
// waits for a line quiet this long, so that it never sounds over the next page.
constexpr auto kQuietBeforeChime = std::chrono::milliseconds(300);
// Long after any first paint; soon enough that no page is sent in it.
constexpr auto kListeningWithoutPaint = std::chrono::milliseconds(500);
const QString kRecordingFilter
    = QStringLiteral("音声ファイル (*.wav *.flac *.ogg *.oga);;すべてのファイル (*)");
const QString kCsvFilter = QStringLiteral("CSV ファイル (*.csv);;すべてのファイル (*)");
const QString kTypedSource = QStringLiteral("typed");
// The file problems one notice lists; the rest are counted.
constexpr qsizetype kListedFileProblems = 12;

QString windowCaption()
{
    return QStringLiteral("Pipirun ポケベル          ") + pipirun::versionCaption();
}

// A device name from the settings may be of any length and has no place to break a line;
// cut short, the status line keeps the window on the screen.
constexpr qsizetype kShownNameCharacters = 40;

QString shortened(const QString &name)
{
    if (name.size() <= kShownNameCharacters) {
        return name;
    }
    const qsizetype half = kShownNameCharacters / 2;
    return name.left(half) + u'…' + name.right(half - 1);
}

pipirun::DigitTime now()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

// Where a file dialog starts: the folder of that kind, or home where there is none.
QString startFolder(QStandardPaths::StandardLocation kind)
{
    const QString folder = QStandardPaths::writableLocation(kind);
    return QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

std::vector<QUrl> localFiles(const QMimeData *data)
{
    std::vector<QUrl> files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            files.push_back(url);
        }
    }
    return files;
}

} // namespace

PagerWindow::PagerWindow(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::PagerWindow>())
    , history_(new HistoryModel(this))
    , listener_(new CaptureListener(this))
    , recordingDecoder_(new RecordingDecoder(this))
    , chimePlayer_(std::make_unique<pipirun::ChimePlayer>(
          kPlaybackDevice, pipirun::kChimeRateHz,
          [](const std::string &reason) {
              qWarning("pipirun-pager: the chime could not be played: %s", reason.c_str());
          }))
    , collector_(pipirun::DecodeOptions {}, settings_.digitTimeout())
{
    ui->setupUi(this);
    setWindowTitle(windowCaption());
    if (const QScreen *screen = QGuiApplication::primaryScreen();
        screen && pipirun::canPlaceWindows()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    ui->historyView->setModel(history_);
    // Time and number whole in any font; the message takes the rest, and its tooltip all of it.
    QHeaderView *columns = ui->historyView->header();
    columns->setSectionResizeMode(HistoryModel::TimeColumn, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(HistoryModel::NumberColumn, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(HistoryModel::TextColumn, QHeaderView::Stretch);
    columns->setStretchLastSection(true);
    connect(history_, &HistoryModel::storeFailed, this, [this](const QString &reason) {
        showNotice(
            QStringLiteral("履歴"),
            QStringLiteral("履歴を保存できません（%1）。\n\n"
                           "これからのメッセージは、終了するまでこのウィンドウにだけ残ります。")
                .arg(reason));
    });
    if (!history_->open(HistoryStore::defaultPath())) {
        QTimer::singleShot(0, this, [this] {
            showNotice(
                QStringLiteral("履歴"),
                QStringLiteral("%1。\n\nファイル「%2」はそのままにして、"
                               "これからのメッセージは終了するまでこのウィンドウにだけ残します。")
                    .arg(history_->storeError(), HistoryStore::defaultPath()));
        });
    }
    ui->historyView->scrollToBottom();
    ui->muteCheck->setChecked(settings_.chimeMuted());
    followPaletteInPlaceholders();
    ui->deviceChoice->showChosen(settings_.captureDevice(), settings_.captureDeviceLabel());
    showListeningState();

    // Qt reads its clear icon through every image plug-in there is; the button shows only
    // once there is text, so it is made then rather than at start.
    connect(
        ui->typedDigitsEdit, &QLineEdit::textChanged, this,
        [this] { ui->typedDigitsEdit->setClearButtonEnabled(true); }, Qt::SingleShotConnection);
    connect(ui->listenButton, &QPushButton::clicked, this, &PagerWindow::toggleListening);
    connect(ui->retryButton, &QPushButton::clicked, this, &PagerWindow::startListening);
    connect(ui->deviceChoice, &QComboBox::activated, this, &PagerWindow::chooseDevice);
    connect(ui->muteCheck, &QCheckBox::toggled, this, &PagerWindow::setChimeMuted);
    connect(ui->openFileButton, &QPushButton::clicked, this, &PagerWindow::chooseRecording);
    connect(ui->pictureButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("録音の図"), startFolder(QStandardPaths::MusicLocation),
            kRecordingFilter);
        if (!path.isEmpty()) {
            showRecordingPicture(path);
        }
    });
    connect(ui->clearHistoryButton, &QPushButton::clicked, this, &PagerWindow::clearHistory);
    connect(ui->historyView, &HistoryView::clearRequested, this, &PagerWindow::clearHistory);
    connect(ui->historyView, &HistoryView::undoClearRequested, this,
            &PagerWindow::undoClearHistory);
    connect(ui->historyView, &HistoryView::exportRequested, this, &PagerWindow::exportHistory);
    connect(ui->historyView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PagerWindow::showChosenPage);
    connect(ui->typedDigitsEdit, &QLineEdit::textChanged, this, &PagerWindow::readTypedDigits);
    connect(ui->typedDigitsEdit, &QLineEdit::returnPressed, this, &PagerWindow::keepTypedPages);
    connect(ui->endButton, &QPushButton::clicked, this, &PagerWindow::endRequested);
    connect(listener_, &CaptureListener::digitHeard, this, &PagerWindow::showHeardDigit);
    connect(listener_, &CaptureListener::levelChanged, ui->levelMeter, &LevelMeter::setLevel);
    connect(listener_, &CaptureListener::started, this, &PagerWindow::showListeningState);
    connect(listener_, &CaptureListener::lost, this, &PagerWindow::showCaptureLoss);
    connect(listener_, &CaptureListener::failed, this, &PagerWindow::showCaptureFailure);
    connect(recordingDecoder_, &RecordingDecoder::decoded, this, &PagerWindow::showRecording);
    connect(recordingDecoder_, &RecordingDecoder::progressed, this,
            &PagerWindow::showReadingProgress);
    connect(recordingDecoder_, &RecordingDecoder::idle, this, &PagerWindow::hideReadingProgress);
    connect(ui->cancelReadingButton, &QPushButton::clicked, recordingDecoder_,
            &RecordingDecoder::cancel);
    waitingDigitsTimer_.setSingleShot(true);
    waitingDigitsTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitingDigitsTimer_, &QTimer::timeout, this, &PagerWindow::expireWaitingDigits);
    chimeDelay_.setSingleShot(true);
    chimeDelay_.setInterval(kQuietBeforeChime);
    connect(&chimeDelay_, &QTimer::timeout, this, &PagerWindow::playChime);

    ui->listenButton->setFocus();
}

PagerWindow::~PagerWindow() = default;

bool PagerWindow::isListening() const
{
    return listener_->isListening();
}

void PagerWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        followPaletteInPlaceholders();
    }
    QWidget::changeEvent(event);
}

void PagerWindow::followPaletteInPlaceholders()
{
    // Some desktop themes (KDE's colour schemes read by Qt 6.4) leave the
    // placeholder colour of a light palette in a dark one, where it cannot be
    // read; the text colour at half strength reads on either.
    // The window's own palette: the boxes hear of a change only after the window.
    QColor placeholder = palette().color(QPalette::Text);
    placeholder.setAlphaF(0.5f);
    QPalette boxPalette = ui->typedDigitsEdit->palette();
    if (boxPalette.color(QPalette::PlaceholderText) == placeholder) {
        return;
    }
    boxPalette.setColor(QPalette::PlaceholderText, placeholder);
    ui->typedDigitsEdit->setPalette(boxPalette);
}

void PagerWindow::closeEvent(QCloseEvent *event)
{
    emit endRequested();
    QWidget::closeEvent(event);
}

void PagerWindow::startListeningOncePainted()
{
    listeningDue_ = true;
    // A window that is never painted (one on another workspace) listens all the same.
    QTimer::singleShot(kListeningWithoutPaint, this, &PagerWindow::startDueListening);
}

void PagerWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (listeningDue_) {
        // Once the rest of the window has painted too.
        QTimer::singleShot(0, this, &PagerWindow::startDueListening);
    }
}

void PagerWindow::startDueListening()
{
    if (listeningDue_) {
        startListening();
    }
}

void PagerWindow::startListening()
{
    listeningDue_ = false;
    ui->retryButton->hide();
    listener_->start(ui->deviceChoice->chosenDevice());
    showListeningState();
}

void PagerWindow::stopListening()
{
    listeningDue_ = false;
    listener_->stop();
    ui->levelMeter->setLevel(0.0f);
    finishPendingPages();
    showListeningState();
}

void PagerWindow::toggleListening()
{
    if (isBusyListening()) {
        stopListening();
    } else {
        startListening();
    }
}

void PagerWindow::chooseDevice(int index)
{
    settings_.setCaptureDevice(ui->deviceChoice->itemData(index).toString(),
                               ui->deviceChoice->itemText(index));
    if (isBusyListening() || ui->retryButton->isVisible()) {
        startListening();
    }
}

void PagerWindow::setChimeMuted(bool muted)
{
    settings_.setChimeMuted(muted);
}

void PagerWindow::showListeningState()
{
    const QString device = shortened(ui->deviceChoice->currentText());
    ui->listenButton->setText(isBusyListening() ? QStringLiteral("受信停止(&S)")
                                                : QStringLiteral("受信開始(&S)"));
    if (listener_->isListening()) {
        ui->retryButton->hide();
    }
    if (listener_->isListening()) {
        ui->statusLabel->setText(QStringLiteral("「%1」で受信中・・・").arg(device));
    } else if (listener_->isStarting()) {
        ui->statusLabel->setText(QStringLiteral("「%1」を開いています・・・").arg(device));
    } else {
        ui->statusLabel->setText(QStringLiteral("受信は止まっています。"));
    }
}

bool PagerWindow::isBusyListening() const
{
    return listener_->isListening() || listener_->isStarting() || listener_->isReopening();
}

// Listening goes on by itself; the retry button is for those who will not wait.
void PagerWindow::showCaptureLoss(bool stalled, const QString &reason,
                                  std::chrono::milliseconds retryIn)
{
    finishPendingPages();
    showListeningState();
    const QString cause = stalled
        ? QStringLiteral("%1 秒以上、音が届いていません")
              .arg(std::chrono::duration<double>(pipirun::sound::kStallTimeout).count())
        : QString(reason).replace(ui->deviceChoice->chosenDevice(),
                                  shortened(ui->deviceChoice->chosenDevice()));
    ui->statusLabel->setText(
        QStringLiteral("「%1」から音を聞けません（%2）。%3 秒後にもう一度開きます・・・")
            .arg(shortened(ui->deviceChoice->currentText()), cause,
                 QString::number(std::chrono::duration<double>(retryIn).count())));
    ui->retryButton->show();
}

void PagerWindow::showCaptureFailure(const QString &reason)
{
    ui->levelMeter->setLevel(0.0f);
    finishPendingPages();
    showListeningState();
    ui->statusLabel->setText(
        QStringLiteral("「%1」から音を聞けないので、受信できません（%2）。"
                       "ファイルと数字はこのまま読めます。")
            .arg(shortened(ui->deviceChoice->currentText()),
                 QString(reason).replace(ui->deviceChoice->chosenDevice(),
                                         shortened(ui->deviceChoice->chosenDevice()))));
    ui->retryButton->show();
}

void PagerWindow::showHeardDigit(char digit)
{
    // A tone has started: the chime gives way to it, and waits for quiet again.
    chimePlayer_->stop();
    if (chimeDelay_.isActive()) {
        chimeDelay_.start();
    }
    for (const pipirun::Page &page : collector_.push(digit, now())) {
        announcePage(page, ui->deviceChoice->chosenDevice());
    }
    showWaitingDigits();
}

void PagerWindow::expireWaitingDigits()
{
    for (const pipirun::Page &page : collector_.expire(now())) {
        announcePage(page, ui->deviceChoice->chosenDevice());
    }
    showWaitingDigits();
}

void PagerWindow::showWaitingDigits()
{
    const std::string pending = collector_.pendingDigits();
    if (pending.empty()) {
        ui->display->showDigits(lastDigits_);
    } else {
        ui->display->showWaitingDigits(QString::fromStdString(pipirun::spacedDigits(pending)));
    }
    // Woken early, as a timer may be, it waits again for the rest.
    if (const std::optional<pipirun::DigitTime> expiry = collector_.expiry()) {
        waitingDigitsTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(*expiry - now(), pipirun::DigitTime::zero())));
    } else {
        waitingDigitsTimer_.stop();
    }
}

void PagerWindow::finishPendingPages()
{
    waitingDigitsTimer_.stop();
    for (const pipirun::Page &page : collector_.finish()) {
        showPage(page, ui->deviceChoice->chosenDevice());
    }
    ui->display->showDigits(lastDigits_);
}

void PagerWindow::announcePage(const pipirun::Page &page, const QString &source)
{
    showPage(page, source);
    if (!ui->muteCheck->isChecked()) {
        chimeDelay_.start();
    }
    // Muted or not, a page in the background is never missed.
    if (!isActiveWindow()) {
        QApplication::alert(this);
        const QString number = QString::fromStdString(page.number);
        const QString text = QString::fromStdString(page.text);
        notifier_.notify(number.isEmpty() ? QStringLiteral("メッセージ")
                                          : QStringLiteral("℡ %1").arg(number),
                         text.isEmpty() ? number : text);
    }
}

void PagerWindow::playChime()
{
    if (!ui->muteCheck->isChecked()) {
        chimePlayer_->play(pipirun::chimeSamples());
    }
}

void PagerWindow::showCallPage(const pipirun::Page &page, const QString &caller)
{
    announcePage(page, caller);
}

void PagerWindow::showCallFailure(const QString &reason)
{
    showNotice(QStringLiteral("着信できません"), reason);
}

void PagerWindow::showRegistrationLost(const QString &reason)
{
    ui->callStatusLabel->setText(
        QStringLiteral("SIP の登録が切れました（%1）。登録し直しています・・・").arg(reason));
    ui->callStatusLabel->show();
}

void PagerWindow::showRegistrationRestored()
{
    ui->callStatusLabel->setText(QStringLiteral("SIP の登録が戻りました。"));
    ui->callStatusLabel->show();
}

void PagerWindow::showCallAddress(const QString &address)
{
    ui->callStatusLabel->setText(
        QStringLiteral("SIP の着信を sip:%1 で待っています。").arg(address));
    ui->callStatusLabel->show();
}

void PagerWindow::showPage(const pipirun::Page &page, const QString &source)
{
    const HistoryEntry entry {
        .time = QDateTime::currentDateTime(),
        .number = QString::fromStdString(page.number),
        .text = QString::fromStdString(page.text),
        .digits = QString::fromStdString(pipirun::spacedDigits(page.digits)),
        .source = source,
    };
    history_->append(entry);
    lastPageShownAt_ = entry.time;
    ui->historyView->scrollToBottom();
    lastDigits_ = entry.digits;
    ui->display->showMessage(entry.text, entry.number, entry.time.time());
    ui->display->showDigits(lastDigits_);
    emit pageShown();
}

void PagerWindow::chooseRecording()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("ファイルを開く"),
                                                      startFolder(QStandardPaths::MusicLocation),
                                                      kRecordingFilter);
    if (!path.isEmpty()) {
        openRecording(path);
    }
}

void PagerWindow::openRecording(const QString &path)
{
    recordingDecoder_->decode(path);
}

void PagerWindow::showRecordingPicture(const QString &path)
{
    auto *window = new RecordingPictureWindow(path, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void PagerWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void PagerWindow::dropEvent(QDropEvent *event)
{
    const std::vector<QUrl> files = localFiles(event->mimeData());
    if (files.empty()) {
        return;
    }
    event->acceptProposedAction();
    for (const QUrl &file : files) {
        openRecording(file.toLocalFile());
    }
}

void PagerWindow::showRecording(const DecodedRecording &recording)
{
    if (recording.cancelled) {
        return;
    }
    const QString name = QFileInfo(recording.path).fileName();
    if (!recording.error.isEmpty()) {
        showFileProblem(
            QStringLiteral("「%1」を読めませんでした：%2。").arg(name, recording.error));
        return;
    }
    if (recording.firstDamageSeconds >= 0) {
        showFileProblem(
            QStringLiteral("「%1」は %2 秒から先が壊れていて、読めないところを飛ばしました。")
                .arg(name)
                .arg(recording.firstDamageSeconds, 0, 'f', 1));
    }
    if (recording.endedEarly) {
        showFileProblem(
            QStringLiteral(
                "「%1」は途中で切れています。最後のメッセージは欠けているかもしれません。")
                .arg(name));
    }
    if (recording.pages.empty()) {
        showFileProblem(
            QStringLiteral("「%1」にはメッセージも電話番号もありませんでした。").arg(name));
        return;
    }

    // Where the file was opened among the pages that came otherwise, in the recording's order.
    QList<HistoryEntry> entries;
    for (const pipirun::Page &page : recording.pages) {
        entries.append({
            .time = recording.requestedAt,
            .number = QString::fromStdString(page.number),
            .text = QString::fromStdString(page.text),
            .digits = QString::fromStdString(pipirun::spacedDigits(page.digits)),
            .source
            = QStringLiteral("%1@%2").arg(recording.path).arg(page.startedAt.count(), 0, 'f', 1),
            .recordingSeconds = page.startedAt.count(),
        });
    }
    history_->append(entries);
    // A page that came while the file was read stays on the display.
    if (!lastPageShownAt_.isValid() || lastPageShownAt_ < recording.requestedAt) {
        const HistoryEntry &newest = entries.constLast();
        ui->historyView->scrollToBottom();
        lastDigits_ = newest.digits;
        // A recording has no time of day of its own to show.
        ui->display->showMessage(newest.text, newest.number, QTime());
        ui->display->showDigits(lastDigits_);
    }
    for (qsizetype page = 0; page < entries.size(); ++page) {
        emit pageShown();
    }
}

void PagerWindow::showReadingProgress(const QString &path, double fraction, double seconds)
{
    QProgressBar *bar = ui->readingProgress;
    if (fraction < 0) {
        // A stream of unknown length: a bar that only shows that reading goes on.
        bar->setRange(0, 0);
        bar->setToolTip(QStringLiteral("%1（%2 秒まで読みました）").arg(path).arg(seconds));
    } else {
        bar->setRange(0, 100);
        bar->setValue(static_cast<int>(fraction * 100));
        bar->setFormat(QFileInfo(path).fileName() + QStringLiteral(" %p%"));
        bar->setToolTip(path);
    }
    bar->show();
    ui->cancelReadingButton->show();
}

void PagerWindow::hideReadingProgress()
{
    if (ui->cancelReadingButton->hasFocus()) {
        ui->openFileButton->setFocus();
    }
    ui->readingProgress->hide();
    ui->cancelReadingButton->hide();
}

void PagerWindow::showNotice(const QString &title, const QString &text)
{
    // Window-modal and not waited for: a drop or a listening capture goes on meanwhile.
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// However many files go wrong, one notice lists them, the latest last.
void PagerWindow::showFileProblem(const QString &sentence)
{
    fileProblems_.append(sentence);
    if (!fileNotice_) {
        fileNotice_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("ファイルを開く"),
                                      QString(), QMessageBox::Ok, this);
        fileNotice_->setAttribute(Qt::WA_DeleteOnClose);
        connect(fileNotice_, &QMessageBox::finished, this, [this] { fileProblems_.clear(); });
        fileNotice_->open();
    }
    if (fileProblems_.size() == 1) {
        fileNotice_->setText(fileProblems_.constFirst());
        return;
    }
    // Marked, so that a sentence that wraps is told from the next; the box stays on the screen.
    QString text = u'・'
        + fileProblems_.first(std::min(fileProblems_.size(), kListedFileProblems))
              .join(QStringLiteral("\n・"));
    if (fileProblems_.size() > kListedFileProblems) {
        text += QStringLiteral("\nほかに %1 件あります。")
                    .arg(fileProblems_.size() - kListedFileProblems);
    }
    fileNotice_->setText(text);
}

void PagerWindow::clearHistory()
{
    history_->clear();
}

void PagerWindow::undoClearHistory()
{
    history_->undoClear();
    ui->historyView->scrollToBottom();
}

void PagerWindow::exportHistory()
{
    if (history_->rowCount() == 0) {
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("履歴を CSV で保存"),
                                                      startFolder(QStandardPaths::DocumentsLocation)
                                                          + QStringLiteral("/pipirun-pager.csv"),
                                                      kCsvFilter);
    if (path.isEmpty()) {
        return;
    }
    // Written whole or not at all: a file already there is replaced only at the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(history_->toCsv()) < 0 || !file.commit()) {
        showNotice(QStringLiteral("エラー"),
                   QStringLiteral("ファイル「%1」に保存できませんでした。\n\n%2")
                       .arg(QFileInfo(path).fileName(), file.errorString()));
    }
}

void PagerWindow::showChosenPage(const QModelIndex &current)
{
    if (!current.isValid()) {
        return;
    }
    const HistoryEntry &page = history_->entry(current.row());
    lastDigits_ = page.digits;
    ui->display->showMessage(page.text, page.number,
                             page.recordingSeconds >= 0 ? QTime() : page.time.time());
    ui->display->showDigits(lastDigits_);
}

void PagerWindow::readTypedDigits(const QString &typed)
{
    ui->decodedTextBox->setText(
        QString::fromStdString(pipirun::readTypedDigits(typed.toStdString())));
}

// Enter keeps what the typed digits say in the history, as pages heard would be.
void PagerWindow::keepTypedPages()
{
    for (const pipirun::Page &page :
         pipirun::typedPages(ui->typedDigitsEdit->text().toStdString())) {
        showPage(page, kTypedSource);
    }
}

} // namespace pipirun
