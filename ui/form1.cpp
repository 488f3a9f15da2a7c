/*
 * Runs the main window, where a message in Text becomes digits in Text4, and either those digits
 * or the number in Text3 can be dialled. Both dialling buttons end in dial(), which binds the tone
 * library's function and hands it, with the converted text, to the background dialer. The dialer's
 * finished signal comes back to showDialResult(), which reports a failure and restores the idle
 * caption. The other slots clear a box, open the about dialog or copy a mark to the clipboard.
 */
#include "form1.h"

#include "backgrounddialer.h"
#include "captions.h"
#include "frmabout.h"
#include "module1.h"
#include "typedcharacterfilter.h"
#include "ui_form1.h"

#include <pipirun/encoder.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>

namespace {

// Backspace, then what a telephone number may hold: pauses and punctuation.
constexpr char16_t kNumberCharacters[] = u"\b #$%()*-0123456789@";
// Backspace, then what a digit text holds.
constexpr char16_t kDigitCharacters[] = u"\b #*0123456789";

void showMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// The view borrows the string's own buffer, so it must not outlive `text`; a temporary passed
// within a call expression lasts until that call returns.
std::u16string_view utf16View(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()) };
}

void filterTypedCharacters(QWidget *box, const char16_t *acceptedCharacters)
{
    // Text composed by an input method arrives as input method events, not key presses, and would
    // get past the filter.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    // The box owns its filter and deletes it along with itself.
    auto *filter = new TypedCharacterFilter(QString::fromUtf16(acceptedCharacters), box);
    QObject::connect(filter, &TypedCharacterFilter::refused, &QApplication::beep);
    box->installEventFilter(filter);
}

} // namespace

Form1::Form1(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::Form1>())
    , m_dialer(new BackgroundDialer(this))
{
    ui->setupUi(this);
    setWindowTitle(pipirun::idleCaption());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    filterTypedCharacters(ui->Text3, kNumberCharacters);
    filterTypedCharacters(ui->Text4, kDigitCharacters);

    // The cancel button: Esc anywhere in the window clicks it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, ui->Command4, &QPushButton::click);

    connect(ui->Command1, &QPushButton::clicked, this, &Form1::convertMessage);
    connect(ui->Command2, &QPushButton::clicked, this, &Form1::dialNumber);
    connect(ui->Command3, &QPushButton::clicked, this, &Form1::sendDigits);
    connect(m_dialer, &BackgroundDialer::finished, this, &Form1::showDialResult);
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
    return m_dialer->isPlaying();
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing the window raises the same signal as Command4.
    emit endRequested();
    QWidget::closeEvent(event);
}

void Form1::convertMessage()
{
    // Cleared first, so that a failed conversion leaves no digits of an earlier message for
    // sendDigits() to dial.
    ui->Text4->clear();
    const pipirun::ConversionOptions options { .prefix = ui->Check1->isChecked(),
                                               .suffix = ui->Check2->isChecked() };
    const auto digits = pipirun::convertMessage(utf16View(ui->Text->toPlainText()), options);
    if (!digits) {
        showMessage(this, QStringLiteral("エラー"), QString::fromUtf8(pipirun::kEmptyMessageText));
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
    // A request made during playback is dropped, not queued.
    if (text.isEmpty() || m_dialer->isPlaying())
        return;
    // Binding comes before the caption changes, so a missing library leaves the window in its idle
    // state.
    std::string bindError;
    const ChimoraFunction chimora = Module1::Chimora(&bindError);
    if (!chimora) {
        // Both values go into one arg() call, so a "%1" inside the loader's message is not taken
        // for a placeholder.
        showMessage(
            this, QStringLiteral("エラー"),
            QStringLiteral(
                "トーンライブラリ %1 が見つからないか、壊れています。ダイヤルできません。\n\n%2")
                .arg(QLatin1String(Module1::kToneLibraryFile), QString::fromLocal8Bit(bindError)));
        return;
    }
    setWindowTitle(pipirun::dialingCaption());
    m_dialer->play(chimora, pipirun::toCodePage932(utf16View(text)));
}

// A result of 0 means failure. The message box blocks until dismissed, so the dialling caption
// stays up behind it.
void Form1::showDialResult(int result)
{
    if (result == 0)
        showMessage(this, QStringLiteral("ダイヤル失敗"),
                    QStringLiteral("正常にダイヤル出来ませんでした"));
    setWindowTitle(pipirun::idleCaption());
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
    ui->Text3->clear();
}

void Form1::clearMessage()
{
    ui->Text->clear();
}

void Form1::clearDigits()
{
    ui->Text4->clear();
}

void Form1::showAbout()
{
    frmAbout about(this);
    about.exec();
}
