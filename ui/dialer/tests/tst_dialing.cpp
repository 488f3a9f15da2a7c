/*
 * Drives the main window with mouse clicks and key presses and judges the result by recording the
 * sound output and decoding the DTMF tones in it. init() gives a test function a fresh Form1; the
 * playing tests start a recorder before the click, wait until the window is idle and then compare
 * the decoded keys. The failure tests spoil the sound connection or the library, while a
 * MessageBoxAnswerer closes the modal box that would otherwise hold up the test. Two tests start a
 * program file again with the name of a child function, and an environment variable tells that
 * function that it was called on purpose.
 */
#include "form1.h"
#include "module1.h"
#include "pipirunapp.h"

#include <soundtesting.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>

namespace pipirun {

using namespace Qt::StringLiterals;
using pipirun::testsupport::MonitorRecorder;

namespace {

// The captions of this build, spelled out: 22 spaces after the title and 13
// after the three middle dots.
const QString kIdleCaption = u"Pipirun"
                             u"                      "
                             u"Ver 1.0.10"_s;
// Compared as a whole, so the padding and the version count as much as the words. The tests expect
// it from the click on, and still while a failure box is open.
const QString kDialingCaption = u"ダイヤル中・・・"
                                u"             "
                                u"Ver 1.0.10"_s;

// Set for a test function that runs in a process of its own, started by
// another test with the function's name.
constexpr char kChildVariable[] = "PIPIRUN_TEST_CHILD";

// Puts environment variables back as they were, however the test ends.
class EnvironmentRestorer
{
public:
    // Create it before the first qputenv() of a test, or the changed value is saved as the old
    // one.
    explicit EnvironmentRestorer(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            // The flag is kept beside the value because an empty value alone does not tell a
            // variable set to nothing from one that was absent.
            saved_.append({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
        }
    }
    ~EnvironmentRestorer()
    {
        for (const Saved &saved : saved_) {
            if (saved.wasSet) {
                qputenv(saved.name, saved.value);
            } else {
                // Setting it to an empty value would not do: the variable would still count as
                // set, and the child functions go by just that.
                qunsetenv(saved.name);
            }
        }
    }

private:
    struct Saved
    {
        // The pointer is kept, not a copy of the characters, so a name must outlive the restorer.
        // String literals and kChildVariable do.
        const char *name;
        bool wasSet;
        QByteArray value;
    };
    QList<Saved> saved_;
};

// Watches for message boxes and answers each one, noting what it showed and
// what the main window's caption was meanwhile.
class MessageBoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QString captionMeanwhile;
        Qt::WindowFlags flags;
    };

    // Polls instead of waiting for a call, because a modal box may run its own event loop inside
    // the click that caused it. The timer fires in that loop too, so the box is answered while the
    // test is still inside mouseClick().
    explicit MessageBoxAnswerer(QWidget *mainWindow)
        : mainWindow_(mainWindow)
    {
        connect(&poll_, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Nothing modal is open, or it is not a message box; the next tick looks again.
            if (!box) {
                return;
            }
            // Noted before accept(), since the caption and the box itself may change as soon as
            // the box is answered.
            seen.append({ box->windowTitle(), box->text(), mainWindow_->windowTitle(),
                          box->windowFlags() });
            // Accepting hides the box, so the next tick does not find it again and one box gives
            // one entry.
            box->accept();
        });
        poll_.start(20);
    }

    // In the order the boxes appeared. The tests wait for its size to reach the number of boxes
    // they expect.
    QList<Seen> seen;

private:
    // Not owned. The tests keep the answerer as a local, so it is gone before cleanup() destroys
    // the window.
    QWidget *mainWindow_;
    QTimer poll_;
};

} // namespace

// Qt Test runs the private slots as test functions, with init() and cleanup() around them and the
// _data slots supplying rows. The two child functions are slots as well, so a plain run reaches
// them too; they then skip themselves because kChildVariable is not set.
class TestDialing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialsTheNumber();
    void sendsTheConvertedMessage();
    void emptyBoxDoesNothing();
    void bindsTheVersionExport();
    void secondClickWhilePlayingPlaysNothingMore();
    void noSoundOutputShowsTheFailureBox();
    void serverLostWhilePlayingShowsTheFailureBox();
    void pastedTextPlaysOnlyItsDialCharacters_data();
    void pastedTextPlaysOnlyItsDialCharacters();
    void missingLibrary_data();
    void missingLibrary();
    void endingWhilePlayingStopsTheTones();

    // Run only in a process of their own, by the tests above.
    void child_missingLibraryShowsTheBox();
    void child_endWhilePlaying();

private:
    QPushButton *button(const char *name) const
    {
        return window_->findChild<QPushButton *>(QLatin1String(name));
    }
    void waitUntilIdle();
    static QString copyProgramWithout(const std::filesystem::path &folder, const QString &library);

    // Replaced by init() for a test function or data row and destroyed by cleanup(), so no text,
    // focus or playing carries over to the next one.
    std::unique_ptr<Form1> window_;
};

void TestDialing::init()
{
    window_ = std::make_unique<Form1>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestDialing::cleanup()
{
    window_.reset();
}

// Keeps handling events while it polls, so the form can notice that playing has ended. The limit
// of 30 seconds leaves room above the longest string here, which plays for over eleven. A failed
// check returns from this helper only: the caller goes on with its next line, though the test is
// already marked as failed.
void TestDialing::waitUntilIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isDialing(), 30000);
    QCOMPARE(window_->windowTitle(), kIdleCaption);
}

void TestDialing::dialsTheNumber()
{
    // Started before the key press, so that the first tone is not missed.
    MonitorRecorder recorder;
    window_->findChild<QLineEdit *>(u"Text3"_s)->setText(u"03-1234-5678"_s);
    // Setting the text from code does not move the focus, so Space goes to the button a user would
    // have under the key at the start.
    QCOMPARE(window_->focusWidget(), button("Command2"));
    QTest::keyClick(button("Command2"), Qt::Key_Space);
    QCOMPARE(window_->windowTitle(), kDialingCaption);
    QVERIFY(window_->isDialing());
    // The buttons that would play another string are greyed, and the pointer over them busy.
    for (const char *name : { "Command2", "Command3" }) {
        QVERIFY2(!button(name)->isEnabled(), name);
        QCOMPARE(button(name)->cursor().shape(), Qt::BusyCursor);
    }
    waitUntilIdle();
    // The hyphens make no tone: 03-1234-5678 is heard as ten digits.
    QCOMPARE(pipirun::testsupport::decodeDtmf(recorder.stop()), "0312345678");
    for (const char *name : { "Command2", "Command3" }) {
        QVERIFY2(button(name)->isEnabled(), name);
        QCOMPARE(button(name)->cursor().shape(), Qt::ArrowCursor);
    }
    // The dial button that had the focus has it again, for the next Space.
    QCOMPARE(window_->focusWidget(), button("Command2"));
}

// Follows a message through both steps: Command1 writes the digits into Text4, and Command3 plays
// what stands there. With both options ticked from the start, ｱｲｳ becomes *2*2 11 12 13 ##, and as
// the spaces are silent the tones read *2*2111213##.
void TestDialing::sendsTheConvertedMessage()
{
    MonitorRecorder recorder;
    window_->findChild<QPlainTextEdit *>(u"Text"_s)->setPlainText(u"ｱｲｳ"_s);
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    QCOMPARE(window_->windowTitle(), kDialingCaption);
    waitUntilIdle();
    QCOMPARE(pipirun::testsupport::decodeDtmf(recorder.stop()), "*2*2111213##");
}

void TestDialing::emptyBoxDoesNothing()
{
    for (const char *name : { "Command2", "Command3" }) {
        QTest::mouseClick(button(name), Qt::LeftButton);
        // Checked directly after the click, without waiting, so that even a short start of playing
        // would be seen.
        QVERIFY2(!window_->isDialing(), name);
        QCOMPARE(window_->windowTitle(), kIdleCaption);
    }
}

void TestDialing::bindsTheVersionExport()
{
    std::string error;
    const GetChimoraVersionFunction version = Module1::GetChimoraVersion(&error);
    // A null pointer means the function could not be bound; the text put into error then becomes
    // the failure message.
    QVERIFY2(version, error.c_str());
    QCOMPARE(version(), 1);
}

void TestDialing::secondClickWhilePlayingPlaysNothingMore()
{
    MonitorRecorder recorder;
    window_->findChild<QLineEdit *>(u"Text3"_s)->setText(u"12"_s);
    // A different digit in the other box tells the possible mistakes apart: a repeated first click
    // would give 1212, and a click on Command3 that got through would give 129.
    window_->findChild<QPlainTextEdit *>(u"Text4"_s)->setPlainText(u"9"_s);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    waitUntilIdle();
    QCOMPARE(pipirun::testsupport::decodeDtmf(recorder.stop()), "12");
}

void TestDialing::noSoundOutputShowsTheFailureBox()
{
    const EnvironmentRestorer restorer({ "PULSE_SERVER" });
    // Names a socket that does not exist, so connecting to the sound server fails although one may
    // be running.
    qputenv("PULSE_SERVER", "unix:/nonexistent");
    MessageBoxAnswerer answerer(window_.get());
    window_->findChild<QLineEdit *>(u"Text3"_s)->setText(u"123"_s);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 10000);

    QCOMPARE(answerer.seen[0].title, u"ダイヤル失敗"_s);
    QCOMPARE(answerer.seen[0].text, u"正常にダイヤル出来ませんでした"_s);
    // The caption still says that it is dialing while the box is open; the window goes back to
    // idle only after the answer.
    QCOMPARE(answerer.seen[0].captionMeanwhile, kDialingCaption);
    QVERIFY(answerer.seen[0].flags & Qt::WindowCloseButtonHint);
    QVERIFY(
        !(answerer.seen[0].flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Checked before waitUntilIdle(): the busy pointer must be gone by the time the box has been
    // answered.
    QCOMPARE(button("Command2")->cursor().shape(), Qt::ArrowCursor);
    waitUntilIdle();
    QVERIFY(button("Command2")->isEnabled());
    QVERIFY(button("Command3")->isEnabled());
}

void TestDialing::serverLostWhilePlayingShowsTheFailureBox()
{
    // Declared first, so the server stops while the variables still name it.
    const EnvironmentRestorer restorer({ "XDG_RUNTIME_DIR", "PULSE_SERVER" });
    // A server of the test's own, so that killing it leaves the one used by the other tests
    // running.
    pipirun::testsupport::PrivateSoundServer ownServer;
    QVERIFY(ownServer.isRunning());
    MessageBoxAnswerer answerer(window_.get());
    // Ten tones and then the ten-second pause sign, long enough for playing to be under way when
    // the server goes.
    window_->findChild<QLineEdit *>(u"Text3"_s)->setText(u"1111111111%"_s);
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    // Lets the tones start first; a server killed earlier would test a failed connection instead
    // of a lost one.
    QTest::qWait(500);
    // SIGKILL cannot be caught, so the server has no chance to close its connections in an orderly
    // way.
    ownServer.signal(SIGKILL);
    // The string would play for over eleven seconds.
    QTRY_COMPARE_WITH_TIMEOUT(answerer.seen.size(), 1, 5000);
    QCOMPARE(answerer.seen[0].text, u"正常にダイヤル出来ませんでした"_s);
    QCOMPARE(answerer.seen[0].captionMeanwhile, kDialingCaption);
    waitUntilIdle();
}

// The column heard holds the tones expected, not the text left in the box. Pauses and spaces leave
// no trace in it: ＊９＠＃ with an ideographic space and ０ is heard as *9#0.
void TestDialing::pastedTextPlaysOnlyItsDialCharacters_data()
{
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("heard");

    // A, B, C and D exist as DTMF keys too, yet they are expected to stay silent here like other
    // letters.
    QTest::newRow("number with words and full-width forms")
        << "Text3"_ba << u"電話: 03（1234）ABCD-5678 ＃１\tend"_s << "0312345678#1"_ba;
    QTest::newRow("full-width number as web pages give it")
        << "Text3"_ba << u"０３−１２３４−５６７８"_s << "0312345678"_ba;
    QTest::newRow("full-width keys and a pause")
        << "Text3"_ba << u"＊９＠＃\u3000０"_s << "*9#0"_ba;
    QTest::newRow("number with characters outside code page 932")
        << "Text3"_ba << u"é📞9🎵8ø"_s << "98"_ba;
    QTest::newRow("digits among kana, kanji and lines")
        << "Text4"_ba << u"*2*2 11\nあいう 漢字 ##\r\n"_s << "*2*211##"_ba;
}

void TestDialing::pastedTextPlaysOnlyItsDialCharacters()
{
    QFETCH(QByteArray, box);
    QFETCH(QString, pasted);
    QFETCH(QByteArray, heard);

    auto *target = window_->findChild<QWidget *>(QString::fromLatin1(box));
    target->setFocus();
    QApplication::clipboard()->setText(pasted);
    // Pasted with the keyboard because typed characters pass a filter that pasted ones do not;
    // only this way do letters and kana reach the box and then the dialing code.
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);

    MonitorRecorder recorder;
    // Text3 is played by Command2 and Text4 by Command3.
    QTest::mouseClick(button(box == "Text3" ? "Command2" : "Command3"), Qt::LeftButton);
    waitUntilIdle();
    QCOMPARE(QByteArray::fromStdString(pipirun::testsupport::decodeDtmf(recorder.stop())), heard);
}

// Copies the running test program into folder/bin and returns the path of the copy. An empty
// library leaves folder/lib empty; otherwise that file is put there under the name the program
// loads. The folder must be fresh, since copy_file() throws if the target exists.
QString TestDialing::copyProgramWithout(const std::filesystem::path &folder, const QString &library)
{
    namespace fs = std::filesystem;
    const fs::path program = QCoreApplication::applicationFilePath().toStdString();
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "lib");
    fs::copy_file(program, folder / "bin" / program.filename());
    if (!library.isEmpty()) {
        fs::copy_file(library.toStdString(), folder / "lib" / "libchimo32.so.1");
    }
    return QString::fromStdString((folder / "bin" / program.filename()).string());
}

// The reason is a piece of the loader's text that has to appear in the box: a missing file in the
// first row, the name of the missing function in the second.
void TestDialing::missingLibrary_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no library") << QString() << u"No such file"_s;
    QTest::newRow("no export") << QStringLiteral(PIPIRUN_LIBRARY_WITHOUT_EXPORT) << u"Chimora"_s;
}

void TestDialing::missingLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, reason);
    pipirun::testsupport::TemporaryFolder folder;
    const std::string program = copyProgramWithout(folder.path(), library).toStdString();
    // Declared before either variable is changed. The child process inherits both, so they are set
    // here and put back once it has ended.
    const EnvironmentRestorer restorer({ kChildVariable, "LD_LIBRARY_PATH" });
    // Sanitizer builds stand in a library path for the run path, which their
    // dlopen cannot see; it must then name the copy's folder.
    if (!qEnvironmentVariableIsEmpty("LD_LIBRARY_PATH")) {
        qputenv("LD_LIBRARY_PATH", QByteArray::fromStdString((folder.path() / "lib").string()));
    }
    // One variable does two jobs: being set lets the child function run, and its value is the text
    // that function looks for.
    qputenv(kChildVariable, reason.toUtf8());
    const auto result
        = pipirun::testsupport::runProcess({ program, "child_missingLibraryShowsTheBox" });
    // The child exits with 0 when none of its checks failed; otherwise its own test output is
    // shown as the reason.
    QVERIFY2(result.exitCode == 0, result.standardOutput.c_str());
}

void TestDialing::child_missingLibraryShowsTheBox()
{
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
        QSKIP("runs in a copy of the program by missingLibrary");
    }
    const QString reason = qEnvironmentVariable(kChildVariable);
    MessageBoxAnswerer answerer(window_.get());
    window_->findChild<QLineEdit *>(u"Text3"_s)->setText(u"1"_s);
    // The second click shows that a failed load leaves the button usable and is reported again,
    // rather than being silent after the first time. The number of boxes seen must equal the
    // number of clicks so far.
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(button("Command2"), Qt::LeftButton);
        QTRY_COMPARE(answerer.seen.size(), click);
    }
    for (const auto &seen : answerer.seen) {
        QCOMPARE(seen.title, u"エラー"_s);
        // The loader's own words follow.
        QVERIFY2(seen.text.startsWith(u"トーンライブラリ libchimo32.so.1 が見つからないか、"
                                      u"壊れています。ダイヤルできません。\n\n"_s),
                 qPrintable(seen.text));
        QVERIFY2(seen.text.contains(reason), qPrintable(seen.text));
        // Idle, unlike in the sound failures: without the library the window never gets as far as
        // dialing.
        QCOMPARE(seen.captionMeanwhile, kIdleCaption);
    }
    QVERIFY(!window_->isDialing());
    QVERIFY(window_->isVisible());
}

void TestDialing::endingWhilePlayingStopsTheTones()
{
    // Records in this process what the child plays, which works because both use the same sound
    // server.
    MonitorRecorder recorder;
    const EnvironmentRestorer restorer({ kChildVariable });
    qputenv(kChildVariable, "1");
    QElapsedTimer clock;
    clock.start();
    const auto result = pipirun::testsupport::runProcess(
        { QCoreApplication::applicationFilePath().toStdString(), "child_endWhilePlaying" });
    const qint64 elapsedMs = clock.elapsed();
    const std::string heard = pipirun::testsupport::decodeDtmf(recorder.stop());

    QCOMPARE(result.exitCode, 0);
    // Qt prints a warning with this word when a thread object is destroyed while its thread still
    // runs, so its absence shows that the playing thread was finished first.
    QVERIFY2(result.standardError.find("QThread") == std::string::npos,
             result.standardError.c_str());
    // The string would play for over ten seconds.
    QVERIFY2(elapsedMs < 8000, QByteArray::number(elapsedMs));
    // The string holds ten ones, so fewer than ten heard means that the tones were cut off part of
    // the way.
    QVERIFY2(heard.size() < 10, heard.c_str());
}

void TestDialing::child_endWhilePlaying()
{
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
        QSKIP("runs in a separate process by endingWhilePlayingStopsTheTones");
    }
    // runPipirun() is expected to make its own form; the one from init() must go first, or the
    // loop below would click in both.
    window_.reset();
    // Queued now and run once runPipirun() has its event loop going, because that call does not
    // come back to this function.
    QTimer::singleShot(0, [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<Form1 *>(window)) {
                form->findChild<QLineEdit *>(u"Text3"_s)->setText(u"1111111111%"_s);
                QTest::mouseClick(form->findChild<QPushButton *>(u"Command2"_s), Qt::LeftButton);
                // Half a second into playing. With the form as context the key press is dropped if
                // the form is gone by then.
                QTimer::singleShot(500, form, [form] { QTest::keyClick(form, Qt::Key_Escape); });
            }
        }
    });
    pipirun::runPipirun(*qApp);
    // Reached only if runPipirun() returns. The process is expected to end inside that call with
    // exit code 0, which the parent checks.
    QFAIL("the program went on after Esc while playing");
}

} // namespace pipirun

// Makes the QApplication that the window needs and reads the command line, which is how a child
// process is told to run a single function.
QTEST_MAIN(pipirun::TestDialing)
#include "tst_dialing.moc"
