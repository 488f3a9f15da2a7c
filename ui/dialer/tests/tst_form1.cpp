/*
 * Checks the main window without playing anything: its texts, size and focus order, the keys its
 * boxes accept, the copy and clear controls, the ways to end the program, and the conversion of a
 * message into digits. init() makes and activates a new Form1, the tests find its controls by
 * object name and act on them with simulated input, and cleanup() destroys it. The conversion
 * tests share one path: text goes into Text, Command1 is clicked, and the result is read from
 * Text4 or from the error box. Many tests are driven by tables whose rows name the control to use.
 */
#include "form1.h"
#include "japanesefonts.h"
#include "qttranslation.h"
#include "typedcharacterfilter.h"

#include <qtcontrols.h>
#include <widesymbols.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace pipirun {

using namespace Qt::StringLiterals;

// A data row counts as a run of its own, with init() before it and cleanup() after it, so the rows
// cannot influence each other through the window. The clipboard is shared by all of them, which is
// why the tests that use it fill it first.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first window is made, so that the windows find the fonts already in
    // place.
    void initTestCase() { pipirun::installJapaneseFonts(); }
    void init();
    void cleanup();

    void startState();
    void fixedTexts_data();
    void fixedTexts();
    void windowNeverShrinksBelowItsClientArea();
    void enterAndSpaceClickTheDialButton_data();
    void enterAndSpaceClickTheDialButton();
    void tabOrder();
    void keyFilter_data();
    void keyFilter();
    void shortcutsKeepWorkingInFilteredBoxes_data();
    void shortcutsKeepWorkingInFilteredBoxes();
    void enterStartsANewLineInTheMessage();
    void markBoxesCopyOneCharacter_data();
    void markBoxesCopyOneCharacter();
    void clearButtons_data();
    void clearButtons();
    void endOfProgram_data();
    void endOfProgram();
    void closeBoxEndsTheProgram();
    void conversion_data();
    void conversion();
    void secondConversionReplacesTheFirst();
    void wideSymbols_data();
    void wideSymbols();
    void messageWithoutCodesShowsTheErrorBox_data();
    void messageWithoutCodesShowsTheErrorBox();
    void longPastedMessageConvertsWhole();
    void qtTextsInTheUsersLanguage_data();
    void qtTextsInTheUsersLanguage();

private:
    template<typename T> T *control(const char *name) const
    {
        return pipirun::testsupport::control<T>(*window_, name);
    }
    // Takes a QByteArray because the data tables hold control names in that type.
    QWidget *widget(const QByteArray &name) const { return control<QWidget>(name.constData()); }
    static QString textOf(QWidget *box);

    std::unique_ptr<Form1> window_;
};

// Reads either kind of text box, so that tests can treat the one-line number box and the two
// multi-line boxes alike. The argument must be one of those two kinds; for another widget the
// second cast gives null.
QString TestForm1::textOf(QWidget *box)
{
    if (auto *lineEdit = qobject_cast<QLineEdit *>(box)) {
        return lineEdit->text();
    }
    return qobject_cast<QPlainTextEdit *>(box)->toPlainText();
}

void TestForm1::init()
{
    window_ = std::make_unique<Form1>();
    window_->show();
    // Waits for activation and not just for the window to appear, since the tests read the
    // application's focus widget and send shortcuts, which need an active window.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestForm1::cleanup()
{
    window_.reset();
}

void TestForm1::startState()
{
    // 22 spaces between the title and the version.
    QCOMPARE(window_->windowTitle(), u"Pipirun                      Ver 1.0.10"_s);
    // The extra one is the space inside "Ver 1.0.10". Counting them makes a wrong padding easy to
    // tell from a wrong word.
    QCOMPARE(window_->windowTitle().count(u' '), 22 + 1);
    QVERIFY(control<QCheckBox>("Check1")->isChecked());
    QVERIFY(control<QCheckBox>("Check2")->isChecked());
    for (const char *box : { "Text3", "Text", "Text4" }) {
        QVERIFY2(textOf(control<QWidget>(box)).isEmpty(), box);
    }
    // The dial button has the focus at the start, so the tab order test can begin from there.
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("Command2"));
    QCOMPARE(window_->size(), QSize(314, 278));
}

// An empty text in a row is a real expectation: the two input boxes start empty and the three
// clear buttons carry no caption, so only their tool tips explain them. An empty tool tip likewise
// means that there must be none.
void TestForm1::fixedTexts_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    const QString heartTip = u"クリックすると”♪”マークがクリップボードにコピーされます"_s;
    const QString telephoneTip = u"クリックすると”℡”マークがクリップボードにコピーされます"_s;
    QTest::newRow("Label3") << "Label3"_ba << u"相手 電話番号（@=1s , $=5s , %=10s 停止）"_s
                            << QString();
    QTest::newRow("Text3") << "Text3"_ba << QString() << u"数字、＃、＊、＠、＄、％ 以外は無視"_s;
    QTest::newRow("Command2") << "Command2"_ba << u"発信"_s << QString();
    QTest::newRow("lblMssge") << "lblMssge"_ba << u"メッセージ（半角で）"_s << QString();
    QTest::newRow("Label1") << "Label1"_ba << u"ハート＝"_s << heartTip;
    QTest::newRow("Text1") << "Text1"_ba << u"♪"_s << heartTip;
    QTest::newRow("Label2") << "Label2"_ba << u"電話＝"_s << telephoneTip;
    QTest::newRow("Text2") << "Text2"_ba << u"℡"_s << telephoneTip;
    QTest::newRow("Text") << "Text"_ba << QString()
                          << u"基本的に全て半角で、ｶﾀｶﾅ・英語・数字だけ。無効な文字は無視"_s;
    QTest::newRow("Command1") << "Command1"_ba << u"数字に変換"_s << QString();
    QTest::newRow("Check1") << "Check1"_ba << u"最初に ”＊２＊２” を付ける"_s << QString();
    QTest::newRow("Check2") << "Check2"_ba << u"最後に ”＃＃” を付ける"_s << QString();
    QTest::newRow("Label5") << "Label5"_ba << u"↓"_s << QString();
    QTest::newRow("Label4") << "Label4"_ba << u"送り出す数字"_s << QString();
    QTest::newRow("Command3") << "Command3"_ba << u"メッセージ送信"_s << QString();
    QTest::newRow("Command4") << "Command4"_ba << u"終わり"_s << QString();
    QTest::newRow("Command8") << "Command8"_ba << u"ﾊﾞｰｼﾞｮﾝ"_s << QString();
    QTest::newRow("Command5") << "Command5"_ba << QString()
                              << u"電話番号を消す（Ctrl+Zで元に戻す）"_s;
    QTest::newRow("Command6") << "Command6"_ba << QString()
                              << u"メッセージを消す（Ctrl+Zで元に戻す）"_s;
    QTest::newRow("Command7") << "Command7"_ba << QString()
                              << u"送り出す数字を消す（Ctrl+Zで元に戻す）"_s;
}

void TestForm1::fixedTexts()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QWidget *target = widget(name);
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(target)) {
        shown = label->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        // Covers the check boxes as well as the push buttons, since both derive from
        // QAbstractButton.
        shown = button->text();
    } else {
        // Left are the text boxes, among them Text1 and Text2, which hold the marks to copy.
        shown = textOf(target);
    }
    QCOMPARE(shown, text);
    QCOMPARE(target->toolTip(), toolTip);
}

void TestForm1::windowNeverShrinksBelowItsClientArea()
{
    window_->resize(1, 1);
    // The request for 1 by 1 is raised to the minimum, which is also the size at the start.
    QCOMPARE(window_->size(), QSize(314, 278));
    window_->resize(400, 350);
    // Growing has to work, so the first size is a lower limit and not a fixed size.
    QCOMPARE(window_->size(), QSize(400, 350));
}

void TestForm1::enterAndSpaceClickTheDialButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestForm1::enterAndSpaceClickTheDialButton()
{
    QFETCH(int, key);
    auto *dial = control<QPushButton>("Command2");
    QSignalSpy clicked(dial, &QPushButton::clicked);
    QTest::keyClick(dial, Qt::Key(key));
    // Exactly one: a key handled both by the button and by the window would click twice.
    QCOMPARE(clicked.count(), 1);
}

// Starts at Command2, which has the focus in a new window, and comes back to it with the tenth
// Tab, so the list is the full cycle. The mark boxes Text1 and Text2 and the clear buttons
// Command5 to Command7 are not in it. Passing through Text and Text4 also shows that Tab leaves
// the multi-line boxes instead of being typed into them.
void TestForm1::tabOrder()
{
    const char *expected[] = { "Command1", "Check1", "Check2", "Command3", "Command4",
                               "Command8", "Text4",  "Text3",  "Text",     "Command2" };
    for (const char *name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(name));
    }
}

// The column beeps is the number of refused characters. In the row 1a2 the letter is refused,
// which leaves 12 and one beep; in -$1 two are refused and only the 1 stays. The number box takes
// the hyphen, brackets and pause signs, while the digits box refuses at least the hyphen, the
// dollar and the at sign.
void TestForm1::keyFilter_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    const Qt::KeyboardModifiers plain = Qt::NoModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers meta = Qt::MetaModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

    QTest::newRow("number: a telephone number")
        << "Text3"_ba << u"03-1234-5678"_s << u"03-1234-5678"_s << 0 << plain;
    QTest::newRow("number: pauses, brackets, keys")
        << "Text3"_ba << u"(0)@$% *#"_s << u"(0)@$% *#"_s << 0 << plain;
    QTest::newRow("number: letter") << "Text3"_ba << u"1a2"_s << u"12"_s << 1 << plain;
    QTest::newRow("number: plus") << "Text3"_ba << u"+81"_s << u"81"_s << 1 << plain;
    QTest::newRow("number: full-width digit") << "Text3"_ba << u"１"_s << QString() << 1 << plain;
    // The \r is not sent as text; keyFilter() turns it into a press of Return.
    QTest::newRow("number: Enter") << "Text3"_ba << u"1\r"_s << u"1"_s << 1 << plain;
    QTest::newRow("digits: a digit text")
        << "Text4"_ba << u"*2*2 11 ##"_s << u"*2*2 11 ##"_s << 0 << plain;
    QTest::newRow("digits: at sign") << "Text4"_ba << u"1@"_s << u"1"_s << 1 << plain;
    QTest::newRow("digits: hyphen and dollar") << "Text4"_ba << u"-$1"_s << u"1"_s << 2 << plain;
    QTest::newRow("digits: Enter") << "Text4"_ba << u"1\r2"_s << u"12"_s << 1 << plain;
    // Alt and Meta do not make a shortcut: the text box would insert the text.
    QTest::newRow("number: Alt+a") << "Text3"_ba << u"a"_s << QString() << 1 << alt;
    QTest::newRow("number: Meta+a") << "Text3"_ba << u"a"_s << QString() << 1 << meta;
    // Ctrl together with Alt counts as typing, unlike Ctrl alone, so the character is judged and
    // refused.
    QTest::newRow("digits: Ctrl+Alt+@")
        << "Text4"_ba << u"@"_s << QString() << 1 << (alt | Qt::ControlModifier);
    QTest::newRow("digits: Shift+#") << "Text4"_ba << u"#"_s << u"#"_s << 0 << shift;
}

void TestForm1::keyFilter()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(int, beeps);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QWidget *target = widget(box);
    // The filter is a child object of the box it guards, which is how the test reaches it. The spy
    // has to exist before the first key is sent.
    QSignalSpy refused(target->findChild<TypedCharacterFilter *>(), &TypedCharacterFilter::refused);
    target->setFocus();
    for (const QChar character : typed) {
        if (character == u'\r') {
            QTest::keyClick(target, Qt::Key_Return);
        } else {
            // The key code is unknown on purpose and only the text is given, so the outcome
            // depends on the character and not on a key.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character),
                                modifiers);
        }
    }
    QCOMPARE(textOf(target), expected);
    QCOMPARE(refused.count(), beeps);
}

void TestForm1::shortcutsKeepWorkingInFilteredBoxes_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("number") << "Text3"_ba;
    QTest::newRow("digits") << "Text4"_ba;
}

// Runs the usual editing keys one after another on the same text, so each step relies on the state
// left by the one before it. At the end the filter must not have refused anything.
void TestForm1::shortcutsKeepWorkingInFilteredBoxes()
{
    QFETCH(QByteArray, box);
    QWidget *target = widget(box);
    QSignalSpy refused(target->findChild<TypedCharacterFilter *>(), &TypedCharacterFilter::refused);
    target->setFocus();
    QTest::keyClicks(target, u"123"_s);

    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), u"123"_s);

    QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(textOf(target), QString());
    // Undo must restore what Ctrl+X removed; the steps below need 123 in the box again.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(textOf(target), u"123"_s);

    // Home and Right put the cursor between 1 and 2. Delete then takes the 2 and Backspace the 1,
    // which leaves 3 with the cursor in front of it, so the paste further down gives ab3.
    QTest::keyClick(target, Qt::Key_Home);
    QTest::keyClick(target, Qt::Key_Right);
    QTest::keyClick(target, Qt::Key_Delete);
    QTest::keyClick(target, Qt::Key_Backspace);
    QCOMPARE(textOf(target), u"3"_s);

    // Pasted text is not filtered.
    QApplication::clipboard()->setText(u"ab"_s);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(textOf(target), u"ab3"_s);
    QCOMPARE(refused.count(), 0);
}

void TestForm1::enterStartsANewLineInTheMessage()
{
    auto *message = control<QPlainTextEdit>("Text");
    message->setFocus();
    QTest::keyClicks(message, u"AB"_s);
    // The message box has to keep Return for itself: in the digits box the same key is refused,
    // and on the dial button it clicks.
    QTest::keyClick(message, Qt::Key_Return);
    QTest::keyClicks(message, u"C"_s);
    QCOMPARE(message->toPlainText(), u"AB\nC"_s);
}

void TestForm1::markBoxesCopyOneCharacter_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("mark");
    QTest::newRow("heart") << "Text1"_ba << u"♪"_s;
    QTest::newRow("telephone") << "Text2"_ba << u"℡"_s;
}

void TestForm1::markBoxesCopyOneCharacter()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, mark);
    // Not deleted here, because the clipboard takes ownership in setMimeData().
    auto *mimeData = new QMimeData;
    mimeData->setText(u"before"_s);
    // An HTML form is put there beforehand so that the last check can tell a replaced clipboard
    // from one where only the plain text was changed.
    mimeData->setHtml(u"<b>before</b>"_s);
    QApplication::clipboard()->setMimeData(mimeData);

    QTest::mouseClick(widget(box), Qt::LeftButton);
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    QCOMPARE(copied->text(), mark);
    QVERIFY(!copied->hasHtml());
}

void TestForm1::clearButtons_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("box");
    QTest::newRow("number") << "Command5"_ba
                            << "Text3"_ba;
    QTest::newRow("message") << "Command6"_ba
                             << "Text"_ba;
    QTest::newRow("digits") << "Command7"_ba
                            << "Text4"_ba;
}

// Fills all three boxes, clicks one clear button and expects only the box paired with it to be
// empty. It then checks the picture on the button, the focus and the undo.
void TestForm1::clearButtons()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, box);
    for (const char *name : { "Text3", "Text", "Text4" }) {
        QWidget *target = control<QWidget>(name);
        if (auto *lineEdit = qobject_cast<QLineEdit *>(target)) {
            lineEdit->setText(u"0120"_s);
        } else {
            qobject_cast<QPlainTextEdit *>(target)->setPlainText(u"0120"_s);
        }
    }
    QTest::mouseClick(widget(button), Qt::LeftButton);
    for (const char *name : { "Text3", "Text", "Text4" }) {
        // The name matching the row's box must be empty; the other two must still hold 0120.
        QCOMPARE(textOf(control<QWidget>(name)), name == box ? QString() : u"0120"_s);
    }

    // The button shows a glyph of its own in the button text colour, not
    // the blank face of an unticked check box.
    const QImage face = widget(button)->grab().toImage();
    const QColor glyph = widget(button)->palette().color(QPalette::ButtonText);
    int glyphPixels = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const QColor pixel = face.pixelColor(x, y);
            // Compares lightness with some room, so that smoothed edges of the glyph count as well
            // as pixels of the exact colour. At least eight such pixels are asked for below.
            if (std::abs(pixel.lightness() - glyph.lightness()) < 64) {
                ++glyphPixels;
            }
        }
    }
    QVERIFY2(glyphPixels >= 8, qPrintable(QString::number(glyphPixels)));

    // The cleared box has the focus, and Ctrl+Z there brings the text back.
    QCOMPARE(QApplication::focusWidget(), widget(box));
    // Works only if the button removes the text as an edit that can be undone; setText() and
    // setPlainText() would discard the undo history.
    QTest::keyClick(widget(box), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(textOf(widget(box)), u"0120"_s);
}

// Esc is tried from different kinds of control because a focused widget sees the key first and
// could keep it for itself. The end button is worked with Space, as a button normally is.
void TestForm1::endOfProgram_data()
{
    QTest::addColumn<QByteArray>("focus");
    QTest::addColumn<int>("key");
    QTest::newRow("Esc on the dial button") << "Command2"_ba << int(Qt::Key_Escape);
    QTest::newRow("Esc in the number") << "Text3"_ba << int(Qt::Key_Escape);
    QTest::newRow("Esc in the message") << "Text"_ba << int(Qt::Key_Escape);
    QTest::newRow("Esc in the digits") << "Text4"_ba << int(Qt::Key_Escape);
    QTest::newRow("Esc on a check box") << "Check1"_ba << int(Qt::Key_Escape);
    QTest::newRow("Space on the end button") << "Command4"_ba << int(Qt::Key_Space);
}

void TestForm1::endOfProgram()
{
    QFETCH(QByteArray, focus);
    QFETCH(int, key);
    // With a message in the box, the end must still be asked for at once, without a question in
    // between.
    control<QPlainTextEdit>("Text")->setPlainText(u"ｱｲｳ"_s);
    QWidget *target = widget(focus);
    target->setFocus();
    // The form only announces the end through this signal, so the test process goes on and can
    // count it. Exactly one is expected.
    QSignalSpy ended(window_.get(), &Form1::endRequested);
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(ended.count(), 1);
}

void TestForm1::closeBoxEndsTheProgram()
{
    QSignalSpy ended(window_.get(), &Form1::endRequested);
    window_->close();
    // Closing the window gives the same signal as Esc and the end button, and likewise only once.
    QCOMPARE(ended.count(), 1);
}

// A converted character gives a two-digit group and a space, so ｱｲｳ without options is 11 12 13
// with a space at the end. The prefix adds *2*2 and a space in front, and the suffix adds ##
// without a space after it. A line break gives no group and no extra space.
void TestForm1::conversion_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("prefix");
    QTest::addColumn<bool>("suffix");
    QTest::addColumn<QString>("digits");

    QTest::newRow("both options") << u"ｱｲｳ"_s << true << true << u"*2*2 11 12 13 ##"_s;
    QTest::newRow("no options") << u"ｱｲｳ"_s << false << false << u"11 12 13 "_s;
    QTest::newRow("prefix only") << u"abc"_s << true << false << u"*2*2 16 17 18 "_s;
    QTest::newRow("suffix only") << u"ｱ"_s << false << true << u"11 ##"_s;
    QTest::newRow("line break dropped") << u"ｱ\nｲ"_s << false << false << u"11 12 "_s;
}

void TestForm1::conversion()
{
    QFETCH(QString, message);
    QFETCH(bool, prefix);
    QFETCH(bool, suffix);
    QFETCH(QString, digits);

    control<QPlainTextEdit>("Text")->setPlainText(message);
    // Both boxes are ticked in a new window, so each row sets them explicitly.
    control<QCheckBox>("Check1")->setChecked(prefix);
    control<QCheckBox>("Check2")->setChecked(suffix);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(control<QPlainTextEdit>("Text4")->toPlainText(), digits);
}

// The expected text has the group for ｲ alone, with one prefix and one suffix; a result added to
// the first would show 11 as well.
void TestForm1::secondConversionReplacesTheFirst()
{
    auto *message = control<QPlainTextEdit>("Text");
    auto *convert = control<QPushButton>("Command1");
    message->setPlainText(u"ｱ"_s);
    QTest::mouseClick(convert, Qt::LeftButton);
    message->setPlainText(u"ｲ"_s);
    QTest::mouseClick(convert, Qt::LeftButton);
    QCOMPARE(control<QPlainTextEdit>("Text4")->toPlainText(), u"*2*2 12 ##"_s);
}

// Builds the rows from a shared table. Each symbol stands between two known characters that give
// 11 and 12, so a symbol that swallowed or damaged its neighbour would show.
void TestForm1::wideSymbols_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("digits");
    for (const pipirun::testsupport::WideSymbol &symbol : pipirun::testsupport::kWideSymbols) {
        // A symbol without a code must vanish completely, its space included: the row then expects
        // *2*2 11 12 ##. Otherwise the group and one space stand between 11 and 12.
        const QString codeGroup = symbol.codeGroup.empty()
            ? QString()
            : QString::fromUtf8(symbol.codeGroup.data(), symbol.codeGroup.size()) + u' ';
        // The size is passed along because a string_view need not end in a null character.
        const auto utf8
            = [](std::string_view text) { return QString::fromUtf8(text.data(), text.size()); };
        const QString message = utf8(pipirun::testsupport::kBefore) + utf8(symbol.utf8)
            + utf8(pipirun::testsupport::kAfter);
        QTest::newRow(symbol.name) << message << u"*2*2 11 "_s + codeGroup + u"12 ##"_s;
    }
}

// As an input method types them, and pasted.
void TestForm1::wideSymbols()
{
    QFETCH(QString, message);
    QFETCH(QString, digits);
    control<QPlainTextEdit>("Text")->setPlainText(message);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(control<QPlainTextEdit>("Text4")->toPlainText(), digits);
}

// Tells two cases apart: a box with nothing in it, and one whose characters all have no code. Line
// breaks alone belong to the second. Rows with the options ticked show that prefix and suffix do
// not count as content.
void TestForm1::messageWithoutCodesShowsTheErrorBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("options");
    QTest::addColumn<QString>("report");

    const QString empty = u"文字が入ってませんヨ♪"_s;
    const QString noCode = u"変換できる文字がありませんヨ♪"_s;
    QTest::newRow("empty") << QString() << true << empty;
    QTest::newRow("empty, no options") << QString() << false << empty;
    QTest::newRow("only dropped characters") << u"$%@"_s << true << noCode;
    QTest::newRow("kanji, no options") << u"漢字"_s << false << noCode;
    QTest::newRow("line breaks") << u"\n\n"_s << true << noCode;
}

// Instead of an empty page: the lead-in and the terminator alone would be sent.
void TestForm1::messageWithoutCodesShowsTheErrorBox()
{
    QFETCH(QString, message);
    QFETCH(bool, options);
    QFETCH(QString, report);

    control<QPlainTextEdit>("Text")->setPlainText(message);
    control<QCheckBox>("Check1")->setChecked(options);
    control<QCheckBox>("Check2")->setChecked(options);
    // Stands for the result of an earlier conversion. It must be gone afterwards, or Command3
    // could still send the old digits.
    control<QPlainTextEdit>("Text4")->setPlainText(u"11 "_s);
    QString title, text;
    int buttons = 0;
    // Starts with an icon the box must not have, so the comparison below fails if no box was ever
    // read.
    QMessageBox::Icon icon = QMessageBox::Critical;
    // Queued before the click, because mouseClick() does not return while the modal box is open.
    // The function runs in the box's own event loop and only copies what it sees; the comparisons
    // follow after the click has returned.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // On failure this leaves only the lambda, not the test function. The title and text then
        // stay empty and fail the comparisons below.
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons().size();
        // Return presses the box's button and closes it, which lets the waiting click go on.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);

    QCOMPARE(title, u"エラー"_s);
    QCOMPARE(text, report);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, 1);
    QCOMPARE(control<QPlainTextEdit>("Text4")->toPlainText(), QString());
}

void TestForm1::longPastedMessageConvertsWhole()
{
    // Katakana, letters and a line break, which is dropped: 11 12 13 16 17 18.
    const QString sample = u"ｱｲｳabc\n"_s;
    const QString groups = u"11 12 13 16 17 18 "_s;
    QString pasted;
    QString expected = u"*2*2 "_s;
    // The sample has 7 characters and its groups have 18. It takes 142,858 rounds to pass a
    // million, giving 1,000,006 characters to paste and, with the prefix of 5 and the suffix of 2,
    // 2,571,451 characters of digits.
    while (pasted.size() < 1'000'000) {
        pasted += sample;
        expected += groups;
    }
    expected += u"##"_s;
    auto *message = control<QPlainTextEdit>("Text");
    message->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(message, Qt::Key_V, Qt::ControlModifier);
    // Makes sure that the paste arrived whole, so that a shortfall in the digits can only come
    // from the conversion.
    QCOMPARE(message->toPlainText().size(), pasted.size());

    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    const QString digits = control<QPlainTextEdit>("Text4")->toPlainText();
    QCOMPARE(digits.size(), expected.size());
    // The lengths are compared first, which gives a readable message; this check then fails
    // without printing the two huge strings.
    QVERIFY(digits == expected);

    // Still usable: the boxes take keys and clear as before.
    auto *number = control<QLineEdit>("Text3");
    number->setFocus();
    QTest::keyClicks(number, u"0120"_s);
    QCOMPARE(number->text(), u"0120"_s);
    QTest::mouseClick(control<QPushButton>("Command6"), Qt::LeftButton);
    QVERIFY(message->toPlainText().isEmpty());
}

// The undo entry serves as the sample. The C locale names no language, and there the program's own
// Japanese is expected instead of Qt's English. The & marks the access key and belongs to the
// text.
void TestForm1::qtTextsInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("undo");
    QTest::newRow("Japanese") << u"ja_JP"_s << u"元に戻す(&U)"_s;
    QTest::newRow("C: the program's own Japanese") << u"C"_s << u"元に戻す(&U)"_s;
    QTest::newRow("German") << u"de_DE"_s << u"&Rückgängig"_s;
    QTest::newRow("English") << u"en_US"_s << u"&Undo"_s;
}

// The text boxes' own menu, which Qt draws, speaks as the user does.
void TestForm1::qtTextsInTheUsersLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, undo);
    // A default-made QLocale is a copy of the current default, kept so that it can be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    // The caller owns the translator. Deleting it at the end of the function also takes it out of
    // the application, so the next row starts without it.
    const std::unique_ptr<QTranslator> translation(pipirun::installQtTranslation(*qApp));
    // Put back before the comparison, because a failed QCOMPARE returns at once and would leave
    // the changed locale to later tests.
    QLocale::setDefault(before);
    // Made after the translator is installed, since the entries get their texts when the menu is
    // built. The menu belongs to the caller.
    const std::unique_ptr<QMenu> menu(control<QLineEdit>("Text3")->createStandardContextMenu());
    // Undo is the first entry. Qt may add a tab and the shortcut to its text, so only the part
    // before the tab is compared.
    QCOMPARE(menu->actions().constFirst()->text().section(u'\t', 0, 0), undo);
}

} // namespace pipirun

// Makes a QApplication, which the widgets, the clipboard and the translator all need.
QTEST_MAIN(pipirun::TestForm1)
#include "tst_form1.moc"
