#include "form1.h"

#include "backgrounddialer.h"
#include "captions.h"
#include "dialstring.h"
#include "frmabout.h"
#include "module1.h"
#include "readablecolour.h"
#include "sipcaller.h"
#include "textfitting.h"
#include "typedcharacterfilter.h"
#include "ui_form1.h"
#include "windowaccount.h"
#include "windowservices.h"

#include <pipirun/encoder.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>

namespace pipirun {

namespace {

constexpr QColor kArrowColor { 0, 0, 255 };
// A CANCEL or BYE answered and the agent's shutdown grace take a second or two.
constexpr std::chrono::seconds kHangUpGuard { 5 };

// Backspace, then what a telephone number may hold: pauses and punctuation.
constexpr char16_t kNumberCharacters[] = u"\b #$%()*-0123456789@";
// Backspace, then what a digit text holds.
constexpr char16_t kDigitCharacters[] = u"\b #*0123456789";

std::u16string_view utf16View(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()) };
}

void filterTypedCharacters(QWidget *box, const char16_t *acceptedCharacters)
{
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    auto *filter = new TypedCharacterFilter(QString::fromUtf16(acceptedCharacters), box);
    QObject::connect(filter, &TypedCharacterFilter::refused, &pipirun::beep);
    box->installEventFilter(filter);
}

} // namespace

Form1::Form1(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
    , dialer_(new BackgroundDialer(this))
    , sipCaller_(new SipCaller(this))
    , accountLoader_(new pipirun::WindowAccountLoader(this))
{
    ui->setupUi(this);
    new pipirun::LabelTextColour(ui->Label5, kArrowColor);
    pipirun::fitTexts(this);
    setWindowTitle(pipirun::idleCaption());
    // Resizable, but never smaller than the controls' client area.
    setMinimumSize(size());
    if (const QScreen *screen = QGuiApplication::primaryScreen();
        screen && pipirun::canPlaceWindows()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    filterTypedCharacters(ui->Text3, kNumberCharacters);
    filterTypedCharacters(ui->Text4, kDigitCharacters);

    // The cancel button: Esc anywhere in the window clicks it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, ui->Command4, &QPushButton::click);

    connect(ui->Command1, &QPushButton::clicked, this, &Form1::convertMessage);
    connect(ui->Command2, &QPushButton::clicked, this, &Form1::dialNumber);
    connect(ui->Command3, &QPushButton::clicked, this, &Form1::sendDigits);
    connect(dialer_, &BackgroundDialer::finished, this, &Form1::showDialResult);
    connect(sipCaller_, &SipCaller::finished, this, &Form1::showCallResult);
    connect(accountLoader_, &pipirun::WindowAccountLoader::finished, this, &Form1::placeCall);
    connect(sipCaller_, &SipCaller::registrationAnswered, accountLoader_,
            &pipirun::WindowAccountLoader::registrationAnswered);
    connect(ui->Command4, &QPushButton::clicked, this, &Form1::endRequested);
    connect(ui->Command5, &QPushButton::clicked, this, &Form1::clearNumber);
    connect(ui->Command6, &QPushButton::clicked, this, &Form1::clearMessage);
    connect(ui->Command7, &QPushButton::clicked, this, &Form1::clearDigits);
    connect(ui->Command8, &QPushButton::clicked, this, &Form1::showAbout);
    connect(ui->Text1, &ClickableLineEdit::clicked, this, &Form1::copyHeartMark);
    connect(ui->Text2, &ClickableLineEdit::clicked, this, &Form1::copyTelephoneMark);

    ui->Command2->setFocus();
}

Form1::~Form1() = default;

bool Form1::isDialing() const
{
    return dialer_->isPlaying() || accountLoader_->isLoading() || sipCaller_->isCalling();
}

bool Form1::hangUp()
{
    return sipCaller_->hangUp(kHangUpGuard);
}

void Form1::closeEvent(QCloseEvent *event)
{
    emit endRequested();
    QWidget::closeEvent(event);
}

void Form1::convertMessage()
{
    ui->Text4->clear();
    const pipirun::ConversionOptions options { .prefix = ui->Check1->isChecked(),
                                               .suffix = ui->Check2->isChecked() };
    const auto digits = pipirun::convertMessage(utf16View(ui->Text->toPlainText()), options);
    if (!digits) {
        pipirun::showMessage(this, QStringLiteral("エラー"),
                             QString::fromUtf8(pipirun::kEmptyMessageText));
        return;
    }
    // An empty page would be sent as the lead-in and the terminator alone.
    if (!pipirun::hasCodeGroups(*digits, options)) {
        pipirun::showMessage(this, QStringLiteral("エラー"),
                             QString::fromUtf8(pipirun::kNoCodeGroupsText));
        return;
    }
    ui->Text4->setPlainText(QString::fromStdString(*digits));
}

void Form1::dialNumber()
{
    dial(ui->Text3->text());
}

void Form1::sendDigits()
{
    dial(ui->Text4->toPlainText());
}

void Form1::dial(const QString &text)
{
    if (text.isEmpty() || isDialing()) {
        return;
    }
    if (!pipirun::windowAccountName().isEmpty()) {
        callOverSip();
        return;
    }
    std::string bindError;
    const ChimoraFunction chimora = Module1::Chimora(&bindError);
    if (!chimora) {
        pipirun::showMessage(
            this, QStringLiteral("エラー"),
            QStringLiteral(
                "トーンライブラリ %1 が見つからないか、壊れています。ダイヤルできません。\n\n%2")
                .arg(QLatin1String(Module1::kToneLibraryFile), QString::fromLocal8Bit(bindError)));
        return;
    }
    setWindowTitle(pipirun::dialingCaption());
    setDialButtonsEnabled(false);
    setCursor(Qt::BusyCursor);
    dialer_->play(chimora, pipirun::dialString(text));
}

void Form1::showDialResult(int result)
{
    unsetCursor();
    if (result == 0) {
        pipirun::showMessage(this, QStringLiteral("ダイヤル失敗"),
                             QStringLiteral("正常にダイヤル出来ませんでした"));
    }
    setWindowTitle(pipirun::idleCaption());
    setDialButtonsEnabled(true);
}

// One string plays at a time: while it does, the buttons that would start another are greyed.
// A disabled button hands its focus on; it takes it back unless the focus moved on since.
void Form1::setDialButtonsEnabled(bool enabled)
{
    QWidget *const focused = focusWidget();
    ui->Command2->setEnabled(enabled);
    ui->Command3->setEnabled(enabled);
    if (!enabled) {
        focusToRestore_ = focusWidget() != focused ? focused : nullptr;
        focusHandedTo_ = focusWidget();
    } else if (focusToRestore_ && focused == focusHandedTo_) {
        focusToRestore_->setFocus();
    }
}

// With an account, either button calls the number and sends the digits of the message box
// into the call: the number and the message as a paging service takes them.
void Form1::callOverSip()
{
    std::string number;
    for (const char c : pipirun::dialString(ui->Text3->text())) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            number += c;
        }
    }
    if (number.empty()) {
        pipirun::showMessage(this, QStringLiteral("エラー"),
                             QStringLiteral("電話番号を入れてください"));
        return;
    }
    // A call that carries nothing would hang up at once and look like a page sent.
    const std::string digits = pipirun::dialString(ui->Text4->toPlainText());
    if (digits.find_first_of("0123456789*#") == std::string::npos) {
        pipirun::showMessage(this, QStringLiteral("エラー"),
                             QStringLiteral("送り出す数字がありません"));
        return;
    }
    callNumber_ = number;
    callDigits_ = digits;
    setWindowTitle(pipirun::dialingCaption());
    setDialButtonsEnabled(false);
    setCursor(Qt::BusyCursor);
    // The password may have to come from the Secret Service, which the window never waits on.
    accountLoader_->load();
}

void Form1::placeCall(const std::optional<pipirun::sip::Account> &account, const QString &problem)
{
    if (!account) {
        showCallResult({});
        pipirun::showMessage(this, QStringLiteral("エラー"), problem);
        return;
    }
    sipCaller_->call(*account, callNumber_, callDigits_);
}

void Form1::showCallResult(const QString &reason)
{
    unsetCursor();
    if (!reason.isEmpty()) {
        pipirun::showMessage(this, QStringLiteral("ダイヤル失敗"),
                             QStringLiteral("正常にダイヤル出来ませんでした\n\n%1").arg(reason));
    }
    setWindowTitle(pipirun::idleCaption());
    setDialButtonsEnabled(true);
}

void Form1::copyHeartMark()
{
    QApplication::clipboard()->setText(QStringLiteral("♪"));
}

void Form1::copyTelephoneMark()
{
    QApplication::clipboard()->setText(QStringLiteral("℡"));
}

void Form1::clearNumber()
{
    ui->Text3->clear(); // a line edit's clear is an edit that Ctrl+Z takes back
    ui->Text3->setFocus();
}

void Form1::clearMessage()
{
    clearUndoably(ui->Text);
}

void Form1::clearDigits()
{
    clearUndoably(ui->Text4);
}

// QPlainTextEdit::clear() drops the undo history; removing the text as an
// edit keeps it, so Ctrl+Z in the box brings the text back.
void Form1::clearUndoably(QPlainTextEdit *box)
{
    QTextCursor cursor(box->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    box->setFocus();
}

void Form1::showAbout()
{
    frmAbout about(this);
    about.exec();
}

} // namespace pipirun
