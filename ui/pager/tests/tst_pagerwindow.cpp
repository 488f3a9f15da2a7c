// The window without any sound output: typed and heard digits, digits left
// waiting, recordings opened or dropped, the history kept, cleared and brought
// back, notifications, a capture device that cannot be opened, settings,
// keyboard and Qt's own texts.
#include "capturelistener.h"
#include "historyfiles.h"
#include "historymodel.h"
#include "pagerdisplay.h"
#include "pagerwindow.h"
#include "recordingdecoder.h"
#include "recordings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qtcontrols.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDataStream>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <qttranslation.h>

namespace pipirun {

using namespace Qt::StringLiterals;

// A notification server of the test's own, on a connection of its own.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One received call, cut down to the two texts that the tests compare.
    struct Notification
    {
        QString summary;
        QString body;
    };
    // Calls in the order they arrived. The test waits on its size, since a call over the bus comes
    // in later than the page that caused it.
    QList<Notification> received;

public slots:
    // Qt D-Bus finds this slot by its name and argument types, so the parameter list has to stay
    // that of the desktop notification interface, unused ones included. With another type in it
    // the window's call would find no matching method and nothing would be recorded.
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        received.append({ summary, body });
        // The size after the append serves as the notification's id: 1 for the first call, 2 for
        // the second. The interface keeps 0 out of the valid ids, and counting after the append
        // does so too.
        return static_cast<uint>(received.size());
    }
};

// Drives one PagerWindow from outside, through its named controls, its public methods and the
// signals of its children. Each test function and each data row gets a fresh window on empty
// settings and an empty history, made by init() and destroyed by cleanup(). Tests that are about a
// later run of the program destroy that window and make another on the same settings and history.
// Tones are replaced by hear(), which enters behind the capture device, or by recordings written
// to files_.
class TestPagerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each test function and again before each of its data rows, so no row sees the
    // settings or pages of the one before.
    void init();
    void cleanup();

    // Qt Test pairs a slot named like this with the test of the same name: it is called first to
    // fill the table, and the test then runs once for each row.
    void typedDigits_data();
    void typedDigits();
    void heardDigitsOnTheDisplay();
    void heardAndTypedDigitsGiveTheSamePages_data();
    void heardAndTypedDigitsGiveTheSamePages();
    void waitingNumberExpires();
    void copyingHistoryRows();
    void recordingOpenedAsAFile();
    void recordingDroppedOnTheWindow();
    void recordingWithALongSilence();
    void onlyFilesMayBeDropped();
    void unreadableFile_data();
    void unreadableFile();
    void badFilesGiveOneNotice();
    void cutOffRecordingIsTold();
    void readingShowsProgress();
    void readingIsCancelled();
    void fileReadMeanwhileHidesNoLivePage();
    void fifoHoldsNothingUp();
    void stoppedDecodingGivesNoPages();
    void noCaptureDevice_data();
    void noCaptureDevice();
    void settingsAreKept();
    void chosenDeviceShownBeforeTheList();
    void listeningWaitsForTheFirstPaint();
    void longDeviceNameStaysOnTheScreen_data();
    void longDeviceNameStaysOnTheScreen();
    void everyControlHasAKeyAndAName();
    void placeholderReadsOnADarkPalette();
    void escapeDoesNotEnd();
    void pagesAreKeptWithTheirSource();
    void clearingIsUndone();
    void unusableHistoryFile_data();
    void unusableHistoryFile();
    void pageInTheBackgroundIsNotified_data();
    void pageInTheBackgroundIsNotified();
    void columnsFitTheirContents_data();
    void columnsFitTheirContents();
    void chosenRowOnTheDisplay();
    void qtTextsInJapanese();

private:
    // Looks in the present window on each call, so a pointer got before makeWindow() belongs to
    // the old window and has to be fetched again.
    template<typename T> T *control(const char *name) const
    {
        return pipirun::testsupport::control<T>(*window_, name);
    }
    void makeWindow();
    // Plays the part of the capture device: emits the listener's own signal for each character, as
    // if a tone had been recognised. Nothing here runs the event loop, so a test can look at the
    // display or the history right after the call, before a timer can fire.
    void hear(std::string_view digits) const
    {
        auto *listener = window_->findChild<CaptureListener *>();
        for (const char digit : digits) {
            emit listener->digitHeard(digit);
        }
    }
    QString writeRecording(const QString &name, const QString &dial);
    QString writeSilence(const QString &name, int rateHz, int seconds);
    // Once the window's reader has the FIFO open; -1 if it never does.
    static int openFifoWriter(const QString &fifo)
    {
        // Opening a FIFO for writing with O_NONBLOCK fails as long as no process has it open for
        // reading. Trying again until it succeeds therefore shows that the window's reader has
        // reached the FIFO, and the test never blocks in open(). The caller owns the descriptor
        // and it is still non-blocking.
        int writer = -1;
        const bool opened = QTest::qWaitFor(
            [&] {
                writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                return writer >= 0;
            },
            10000);
        return opened ? writer : -1;
    }
    QMessageBox *shownNotice() const
    {
        // A closed notice may still be a child of the window, so being found is not enough; a
        // hidden box counts as none.
        auto *box = window_->findChild<QMessageBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

    // Shared by all tests of the run and emptied only at its end, so a file from one test is still
    // there in the next. Each test uses file names of its own for that reason; the ones meant to
    // be missing must not be written anywhere else.
    QTemporaryDir files_;
    // Declared after files_ and so destroyed before it: a window does not outlive the directory
    // its recordings are in.
    std::unique_ptr<PagerWindow> window_;
};

void TestPagerWindow::initTestCase()
{
    // When this fails, Qt Test runs none of the test functions, which would have nowhere to write.
    QVERIFY(files_.isValid());
}

void TestPagerWindow::makeWindow()
{
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist. Tests that need the old one gone first, as when the history is read again, call
    // window_.reset() before this.
    window_ = std::make_unique<PagerWindow>();
    window_->show();
    // Active and not only exposed: the tests of focus, keys and notifications depend on which
    // window is in front. A failure here returns from this helper alone, while the calling test is
    // already marked as failed.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestPagerWindow::init()
{
    // Settings and history have to be cleared before the window is made, since it takes both up
    // when it starts.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    removeHistoryFiles();
    makeWindow();
}

void TestPagerWindow::cleanup()
{
    // Closes the window before the next init() deletes the history files, so that they are not
    // removed from under it.
    window_.reset();
}

QString TestPagerWindow::writeRecording(const QString &name, const QString &dial)
{
    // QStringLiteral takes only a literal, so the build has to define CHIMORA_PATH as a quoted
    // string. The file lands in files_ and its full path is returned.
    return renderRecording(QStringLiteral(CHIMORA_PATH), files_.filePath(name), dial);
}

// 16-bit mono, as a WAV header says it.
QString TestPagerWindow::writeSilence(const QString &name, int rateHz, int seconds)
{
    const QString path = files_.filePath(name);
    // Two bytes a sample: 48000 Hz for 600 s gives 48000 * 2 * 600 = 57,600,000 bytes. The header
    // holds this in 32 bits, so rate and length have to stay small enough for that.
    const quint32 dataBytes = static_cast<quint32>(rateHz) * 2 * static_cast<quint32>(seconds);
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own field and the four letters before it. The header is 44
    // bytes in all, so 44 - 8 = 36 of them count, plus the samples.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // In order: length of the format block, PCM, one channel, rate, bytes a second, bytes a frame,
    // bits a sample. The stream was set to little-endian above, as WAV requires; QDataStream
    // writes big-endian by default.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rateHz) << quint32(rateHz * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    QFile file(path);
    // Only the header is written. resize() then lengthens the file with zero bytes, which are
    // silence in signed 16-bit samples, so no buffer of the whole length is needed.
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size()
        || !file.resize(header.size() + dataBytes)) {
        // Only a warning, as a helper that returns a value cannot use QVERIFY. The test then fails
        // later, when the window cannot read the file.
        qWarning() << "cannot write" << path;
    }
    return path;
}

void TestPagerWindow::typedDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");
    // Read in pairs: 14 is ｴ and 10 is E. The 6 has no partner and is shown as it is.
    QTest::newRow("code groups") << u"14106"_s << u"ｴE6"_s;
    // The same digits as above with "##" after them: the end mark turns them from code groups into
    // a telephone number.
    QTest::newRow("a number keyed alone") << u"14106##"_s << u"℡14106"_s;
    QTest::newRow("a message") << u"*2*2 11 12 13 ##"_s << u"ｱｲｳ"_s;
    // The voicing mark is a group of its own: 21 ｶ, 04 ﾞ, 43 ﾂ, 25 ｺ, 13 ｳ. No "*2*2" is needed
    // for typed digits to be read as a message.
    QTest::newRow("voiced kana, no spaces") << u"2104432513"_s << u"ｶﾞﾂｺｳ"_s;
    QTest::newRow("number and message") << u"0312345678*2*2111213##"_s << u"℡0312345678 ｱｲｳ"_s;
    // A pair without a character shows as 〓 and is not dropped, so the reader sees that something
    // stood there.
    QTest::newRow("a group no table gives") << u"70"_s << u"〓"_s;
    QTest::newRow("letters are passed over") << u"x11y"_s << u"ｱ"_s;
}

void TestPagerWindow::typedDigits()
{
    QFETCH(QString, typed);
    QFETCH(QString, read);
    auto *box = control<QLineEdit>("typedDigitsEdit");
    box->setFocus();
    // One change of the text for each key, so the reading is worked out again from every
    // incomplete state on the way. Only the last one is compared.
    QTest::keyClicks(box, typed);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
    // Pasted text is read the same way.
    box->clear();
    // An emptied box leaves no old reading behind. QCOMPARE takes a null and an empty QString as
    // equal.
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), QString());
    // insert() brings the whole text in with a single change, where the keys above made one for
    // each character.
    box->insert(typed);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
}

void TestPagerWindow::heardDigitsOnTheDisplay()
{
    auto *display = control<PagerDisplay>("display");
    control<QCheckBox>("muteCheck")->setChecked(true);

    // Digits show as they arrive; nothing enters the history before the "##".
    hear("0312345678*2*211#");
    // Until the page is complete the display holds the raw digits, ungrouped, and a single "#" is
    // not yet an end.
    QCOMPARE(display->digits(), u"0312345678*2*211#"_s);
    QVERIFY(display->digitsWaiting());
    QCOMPARE(window_->history()->rowCount(), 0);
    hear("#");
    QCOMPARE(window_->history()->rowCount(), 1);
    QCOMPARE(window_->history()->entry(0).number, u"0312345678"_s);
    QCOMPARE(window_->history()->entry(0).text, u"ｱ"_s);
    QCOMPARE(display->message(), u"ｱ"_s);
    QCOMPARE(display->number(), u"0312345678"_s);
    // Once complete, the digits are split: the number has its own place, and only the message's
    // digits remain, set out in groups.
    QCOMPARE(display->digits(), u"*2*2 11 ##"_s);
    QVERIFY(!display->digitsWaiting());

    // A number still waiting for its message is a page of its own once listening stops.
    hear("117");
    // A new page's digits replace the finished one on the display at once.
    QCOMPARE(display->digits(), u"117"_s);
    QCOMPARE(window_->history()->rowCount(), 1);
    // Listening was never started in this test, yet stopping still closes the page in progress.
    // The bare 117 becomes a number, not the code groups 11 and 7.
    window_->stopListening();
    QCOMPARE(window_->history()->rowCount(), 2);
    QCOMPARE(window_->history()->entry(1).number, u"117"_s);
    QCOMPARE(display->number(), u"117"_s);
    QCOMPARE(display->message(), QString());
    QVERIFY(!display->digitsWaiting());
}

void TestPagerWindow::heardAndTypedDigitsGiveTheSamePages_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("read");
    QTest::newRow("a number keyed alone") << u"14106##"_s << u"℡14106"_s;
    QTest::newRow("a number and a message") << u"0312345678*2*2111213##"_s << u"℡0312345678 ｱｲｳ"_s;
    // Two pages from one string: the first "##" ends the number page, and the message after it has
    // no number of its own.
    QTest::newRow("a number page, then a message") << u"0120##*2*211##"_s << u"℡0120　ｱ"_s;
}

void TestPagerWindow::heardAndTypedDigitsGiveTheSamePages()
{
    QFETCH(QString, digits);
    QFETCH(QString, read);
    control<QCheckBox>("muteCheck")->setChecked(true);
    // All digits go in at once, so the pages of the row are in the history when the call returns.
    hear(digits.toStdString());
    QStringList pages;
    for (int row = 0; row < window_->history()->rowCount(); ++row) {
        const HistoryEntry &page = window_->history()->entry(row);
        const QString number = page.number.isEmpty() ? QString() : u"℡"_s + page.number;
        // Number and text are joined by a plain space, and trimmed() takes away the one left over
        // when either is empty: "℡14106 " becomes "℡14106", and " ｱ" becomes "ｱ".
        pages.append(QStringList { number, page.text }.join(u' ').trimmed());
    }
    // Pages are joined by the wide space U+3000, which is how the typed reading separates them;
    // the plain space stands only within a page. The same expected string can so serve for both
    // ways in.
    QCOMPARE(pages.join(u'　'), read);
    QVERIFY(!control<PagerDisplay>("display")->digitsWaiting());

    control<QLineEdit>("typedDigitsEdit")->setText(digits);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
}

void TestPagerWindow::waitingNumberExpires()
{
    // Shortened from a pager centre's 10 s, so that the window's own timer is what ends it.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"pages/digitTimeoutSeconds"_s, 0.2);
    // The time limit set above reaches the window only when it starts, hence a new one. The
    // history pointer below has to be taken after this.
    makeWindow();
    control<QCheckBox>("muteCheck")->setChecked(true);
    auto *display = control<PagerDisplay>("display");
    const HistoryModel *history = window_->history();

    // The three checks that follow cannot be overtaken by the 0.2 s limit, since the event loop
    // does not run again before QTRY_COMPARE.
    hear("0312345");
    QCOMPARE(display->digits(), u"0312345"_s);
    QVERIFY(display->digitsWaiting());
    QCOMPARE(history->rowCount(), 0);
    // The 10 s are only the most a slow machine may take; the wait ends as soon as the row is
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(history->rowCount(), 1, 10000);
    QCOMPARE(history->entry(0).number, u"0312345"_s);
    QCOMPARE(history->entry(0).text, QString());
    QCOMPARE(display->number(), u"0312345"_s);
    QVERIFY(!display->digitsWaiting());

    // The next page keeps a number of its own.
    hear("0398765432*2*22104432513##");
    QCOMPARE(history->rowCount(), 2);
    QCOMPARE(history->entry(1).number, u"0398765432"_s);
    QCOMPARE(history->entry(1).text, u"ｶﾞﾂｺｳ"_s);
    QVERIFY(!display->digitsWaiting());

    // A message cut short ends the same way, with the number before it.
    hear("0312*2*211");
    QVERIFY(display->digitsWaiting());
    QTRY_COMPARE_WITH_TIMEOUT(history->rowCount(), 3, 10000);
    QCOMPARE(history->entry(2).number, u"0312"_s);
    QCOMPARE(history->entry(2).text, u"ｱ"_s);
    QVERIFY(!display->digitsWaiting());
}

void TestPagerWindow::copyingHistoryRows()
{
    control<QCheckBox>("muteCheck")->setChecked(true);
    // Two pages, the second a number without a message, so that the copied text has an empty field
    // to show.
    hear("0312345678*2*2111213##0120##");
    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), 2);
    auto *view = control<QTreeView>("historyView");
    view->setFocus();
    view->selectAll();
    // Emptied first, so that text left from before cannot pass for the copied rows.
    QApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence::Copy);
    // The arrival time is not known beforehand, so it is taken from the entry and formatted as the
    // copied text has it.
    const auto timeOf
        = [history](int row) { return history->entry(row).time.toString(u"HH:mm:ss"_s); };
    // Time, number and text are separated by tabs and the rows by one newline, with none after the
    // last. The second page has no text, yet its tab stays, so that every row has three fields.
    QCOMPARE(QApplication::clipboard()->text(),
             timeOf(0) + u"\t0312345678\tｱｲｳ\n"_s + timeOf(1) + u"\t0120\t"_s);
}

void TestPagerWindow::recordingOpenedAsAFile()
{
    const QString path
        = writeRecording(u"page.wav"_s, u"0312345678*2*2 21 04 43 25 13 ##*2*2 11 ##"_s);
    // Set up before the file is opened, so that no page can be shown uncounted.
    QSignalSpy shown(window_.get(), &PagerWindow::pageShown);
    window_->openRecording(path);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 10000);

    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), 2);
    QCOMPARE(history->entry(0).number, u"0312345678"_s);
    QCOMPARE(history->entry(0).text, u"ｶﾞﾂｺｳ"_s);
    QCOMPARE(history->entry(0).digits, u"*2*2 21 04 43 25 13 ##"_s);
    QCOMPARE(history->entry(1).number, QString());
    QCOMPARE(history->entry(1).text, u"ｱ"_s);
    // The tooltip goes on after the digits, so only its beginning is compared: the text, then the
    // digits in groups, each on a line.
    QVERIFY(history->index(0, HistoryModel::TextColumn)
                .data(Qt::ToolTipRole)
                .toString()
                .startsWith(u"ｶﾞﾂｺｳ\n*2*2 21 04 43 25 13 ##\n"_s));
    // The newest is on the display.
    QCOMPARE(control<PagerDisplay>("display")->message(), u"ｱ"_s);
    // Each shows the file and its place in it, and keeps it.
    QCOMPARE(history->index(0, HistoryModel::TimeColumn).data().toString(), u"page.wav 0:00"_s);
    // The first page lies before the second in the file: 10 digits of the number, 4 of "*2*2", 10
    // of the message and "##" make 26 tones, which take more than 2 s.
    QVERIFY(history->entry(1).recordingSeconds > 2.0);
    // Each is known by the file and its place in it.
    QVERIFY2(history->entry(0).source.startsWith(path + u"@0."_s),
             qPrintable(history->entry(0).source));
    // The part after the last "@", so that one in the path would do no harm. Between 2 and 5 s for
    // the 26 tones before it means 77 to 192 ms for each on average, a wide margin around the real
    // place.
    const double second = history->entry(1).source.section(u'@', -1).toDouble();
    QVERIFY2(second > 2.0 && second < 5.0, qPrintable(history->entry(1).source));

    control<QPushButton>("clearHistoryButton")->click();
    QCOMPARE(history->rowCount(), 0);
}

void TestPagerWindow::recordingDroppedOnTheWindow()
{
    // No "##" follows the number: the end of the file ends the page, as stopping does for heard
    // digits.
    const QString path = writeRecording(u"dropped.wav"_s, u"117"_s);
    QMimeData data;
    // The events keep only a pointer to the data, so it has to live until both have been sent.
    // sendEvent() delivers them directly, without a drag by the desktop.
    data.setUrls({ QUrl::fromLocalFile(path) });
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE_WITH_TIMEOUT(window_->history()->rowCount(), 1, 10000);
    QCOMPARE(window_->history()->entry(0).number, u"117"_s);
    QCOMPARE(control<PagerDisplay>("display")->number(), u"117"_s);
}

void TestPagerWindow::recordingWithALongSilence()
{
    // Read as heard: 11 s of silence end the number before them.
    const QString path = writeRecording(u"silence.wav"_s, u"0312345%@0398765432*2*2 11 ##"_s);
    window_->openRecording(path);
    // The wait is limited to 10 s, less than the 11 s of silence in the file. The time limit for
    // digits therefore has to be counted in the recording's own time, not by the clock. In the
    // dial string "@" is one second and "%" the other ten.
    QTRY_COMPARE_WITH_TIMEOUT(window_->history()->rowCount(), 2, 10000);
    QCOMPARE(window_->history()->entry(0).number, u"0312345"_s);
    QCOMPARE(window_->history()->entry(0).text, QString());
    QCOMPARE(window_->history()->entry(1).number, u"0398765432"_s);
    QCOMPARE(window_->history()->entry(1).text, u"ｱ"_s);
}

void TestPagerWindow::onlyFilesMayBeDropped()
{
    QMimeData data;
    // Text that would be a valid message, along with a web address: neither is a file on this
    // machine, and both together must not be taken for one.
    data.setText(u"*2*2 11 ##"_s);
    data.setUrls({ QUrl(u"https://example.com/page.wav"_s) });
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so that only the window's own acceptance could make the check below
    // fail.
    enter.setAccepted(false);
    QApplication::sendEvent(window_.get(), &enter);
    QVERIFY(!enter.isAccepted());
}

void TestPagerWindow::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text") << u"notes.wav"_s << "*2*2 11 ##\n"_ba << u"音声ファイルではない"_s;
    QTest::newRow("empty") << u"empty.wav"_s << QByteArray() << u"空のファイルです"_s;
    // "-" and "/" are marks for the test, not contents: the first leaves the file unwritten, the
    // second makes a folder of that name.
    QTest::newRow("missing") << u"missing.wav"_s << QByteArray("-") << u"見つかりません"_s;
    QTest::newRow("folder") << u"folder.wav"_s << QByteArray("/") << u"フォルダー"_s;
}

void TestPagerWindow::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = files_.filePath(name);
    if (content == "/") {
        QVERIFY(QDir(files_.path()).mkpath(name));
    } else if (content != "-") {
        // Closed at the end of this block, so the contents are on disk before the window opens the
        // file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    window_->openRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), 10000);
    QMessageBox *box = shownNotice();
    // The notice has to name the file and give the reason that belongs to this row; the rest of
    // its wording is left open.
    QVERIFY2(box->text().contains(u"「"_s + name + u"」を読めませんでした"_s)
                 && box->text().contains(reason),
             qPrintable(box->text()));
    box->accept();
    QCOMPARE(window_->history()->rowCount(), 0);
}

// Dropped together, bad files give one notice with each one's reason in Japanese,
// and the good one among them is read.
void TestPagerWindow::badFilesGiveOneNotice()
{
    QList<QUrl> urls;
    for (const auto &[name, content] :
         { std::pair { u"a.wav"_s, QByteArray() }, std::pair { u"b.flac"_s, "fLaC"_ba },
           std::pair { u"c.ogg"_s, "OggS and no more"_ba }, std::pair { u"d.txt"_s, "117"_ba } }) {
        // Closed at the end of each round, so that all files are complete before the drop.
        QFile file(files_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        urls.append(QUrl::fromLocalFile(file.fileName()));
    }
    urls.append(QUrl::fromLocalFile(files_.filePath(u"gone.wav"_s)));
    // The good file stands between two missing ones, so that the reading has to go on both after a
    // failure and after a success.
    urls.append(QUrl::fromLocalFile(writeRecording(u"good.wav"_s, u"117"_s)));
    urls.append(QUrl::fromLocalFile(files_.filePath(u"gone-too.wav"_s)));
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    QVERIFY(drop.isAccepted());

    // Looks the notice up on each call, since it may not be there yet and its text grows by a line
    // for each file that fails.
    const auto sentences = [this] {
        QMessageBox *box = shownNotice();
        return box ? box->text().split(u'\n') : QStringList();
    };
    // Six lines for the four bad files and the two missing ones. The last of them comes from the
    // last file dropped, so by then the good file has been read as well.
    QTRY_COMPARE_WITH_TIMEOUT(sentences().size(), 6, 20000);
    QCOMPARE(window_->findChildren<QMessageBox *>().size(), 1);
    QCOMPARE(window_->history()->rowCount(), 1);
    const QStringList told = sentences();
    const QStringList names
        = { u"a.wav"_s, u"b.flac"_s, u"c.ogg"_s, u"d.txt"_s, u"gone.wav"_s, u"gone-too.wav"_s };
    // The lines have the order of the drop, with the good file left out.
    for (int line = 0; line < names.size(); ++line) {
        QVERIFY2(told[line].startsWith(u"・「"_s + names[line] + u"」を読めませんでした："_s),
                 qPrintable(told[line]));
    }
    QVERIFY2(told[0].contains(u"空のファイル"_s), qPrintable(told[0]));
    // Nothing of the reader's English is left once the names are taken out.
    QString rest = told.join(u' ');
    // The names hold Latin letters of their own, such as "flac", and would set off the search
    // below.
    for (const QString &name : names) {
        rest.remove(name);
    }
    // Three small letters in a row count as an English word. Abbreviations in capitals and shorter
    // units may stay.
    QVERIFY2(!rest.contains(QRegularExpression(u"[a-z]{3,}"_s)), qPrintable(rest));

    // Once it is closed, the next bad files start a notice of their own, which stays on
    // the screen however many there are.
    shownNotice()->accept();
    // None of these exist, so each adds one line to the notice.
    for (int file = 0; file < 15; ++file) {
        window_->openRecording(files_.filePath(u"gone-%1.wav"_s.arg(file)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(sentences().contains(u"ほかに 3 件あります。"_s), 10000);
    // Twelve files by name and one line for the rest: 12 + 3 = 15 files, in 13 lines. The first
    // failure stays at the top, so it is the later ones that are only counted.
    QCOMPARE(sentences().size(), 13);
    QVERIFY2(sentences().constFirst().startsWith(u"・「gone-0.wav」"_s),
             qPrintable(sentences().constFirst()));
}

void TestPagerWindow::cutOffRecordingIsTold()
{
    // Cut in the message, after the number.
    const QString path = writeRecording(u"cut.wav"_s, u"0312345678*2*2 11 12 13 ##"_s);
    QFile file(path);
    // The number, "*2*2", three groups and "##" are 22 tones, so 70 % ends near the fifteenth: the
    // number and the "*2*2" are whole and the message has barely begun. The header at the front
    // still states the full length, which is how the cut can be noticed.
    QVERIFY(file.resize(file.size() * 7 / 10));
    window_->openRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), 10000);
    QVERIFY2(shownNotice()->text().contains(u"「cut.wav」は途中で切れています"_s),
             qPrintable(shownNotice()->text()));
    // What was heard before the cut is kept, along with the notice.
    QCOMPARE(window_->history()->rowCount(), 1);
    QCOMPARE(window_->history()->entry(0).number, u"0312345678"_s);
}

void TestPagerWindow::readingShowsProgress()
{
    // 57.6 MB of silence, so that the reading lasts long enough for many reports.
    const QString path = writeSilence(u"long.wav"_s, 48000, 600);
    auto *decoder = window_->findChild<RecordingDecoder *>();
    QSignalSpy progressed(decoder, &RecordingDecoder::progressed);
    auto *bar = control<QProgressBar>("readingProgress");
    window_->openRecording(path);
    // Checked without running the event loop: the bar has to be up when openRecording() returns,
    // not only with the first report.
    QVERIFY(bar->isVisible());
    QVERIFY(control<QPushButton>("cancelReadingButton")->isVisible());
    QVERIFY2(bar->text().startsWith(u"long.wav "_s), qPrintable(bar->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 30000);
    QVERIFY(!control<QPushButton>("cancelReadingButton")->isVisible());

    // Enough reports for the bar to move, and not only one at the start and one at the end.
    QVERIFY2(progressed.size() > 10, qPrintable(QString::number(progressed.size())));
    double last = 0;
    for (const QList<QVariant> &report : progressed) {
        QCOMPARE(report.at(0).toString(), path);
        // The second argument is the part read so far. It may repeat but not go back, and it has
        // to end close to 1.
        QVERIFY(report.at(1).toDouble() >= last);
        last = report.at(1).toDouble();
    }
    QVERIFY2(last > 0.99, qPrintable(QString::number(last)));
    // Silence is no error of the file, but the user is still told that nothing was in it.
    QVERIFY(shownNotice()
            && shownNotice()->text().contains(u"メッセージも電話番号もありませんでした"_s));
}

// A stream that gives nothing: cancelled long before its stall limit, and the file waiting
// after it is forgotten.
void TestPagerWindow::readingIsCancelled()
{
    const QString fifo = files_.filePath(u"quiet-fifo.wav"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The guards run in reverse order, so the writer's end is closed before the FIFO is removed,
    // on an early return from a failed check too.
    const auto removeFifo = qScopeGuard([&fifo] { QFile::remove(fifo); });
    const QString page = writeRecording(u"not-read.wav"_s, u"117"_s);
    window_->openRecording(fifo);
    window_->openRecording(page);
    // Keeps the reader truly waiting: with a writer connected that sends nothing, it gets neither
    // data nor the end of the file.
    const int writer = openFifoWriter(fifo);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });

    auto *bar = control<QProgressBar>("readingProgress");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximum(), 0); // of unknown length
    QVERIFY2(bar->toolTip().startsWith(fifo), qPrintable(bar->toolTip()));
    control<QPushButton>("cancelReadingButton")->click();
    // The limit of 5 s has to stay below the reader's own limit for a silent stream, or the bar
    // could go without the button's doing.
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 5000);
    // Neither the FIFO nor the recording queued behind it is still being worked on, and the
    // history below shows that the latter gave no page.
    QVERIFY(!window_->findChild<RecordingDecoder *>()->isBusy());
    QCOMPARE(window_->history()->rowCount(), 0);
    // Cancelling is the user's own wish and is not reported as a failure.
    QVERIFY(!shownNotice());
}

// A page heard while a file is read stays on the display, and the file's pages go in
// where the file was opened, before it; so they stay in the next run.
void TestPagerWindow::fileReadMeanwhileHidesNoLivePage()
{
    control<QCheckBox>("muteCheck")->setChecked(true);
    QFile recording(writeRecording(u"late.wav"_s, u"0312345678*2*2 11 ##"_s));
    QVERIFY(recording.open(QIODevice::ReadOnly));
    // The whole recording in memory, to be handed over in two parts with a live page between them.
    const QByteArray bytes = recording.readAll();
    const QString fifo = files_.filePath(u"late-fifo.wav"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const auto removeFifo = qScopeGuard([&fifo] { QFile::remove(fifo); });
    window_->openRecording(fifo);
    const int writer = openFifoWriter(fifo);
    QVERIFY(writer >= 0);
    ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK);
    // With O_NONBLOCK taken off above, write() waits until the reader has made room for the whole
    // half, and does not stop at what the pipe can hold. This thread is blocked meanwhile, so the
    // reading has to go on in another.
    QVERIFY(::write(writer, bytes.constData(), bytes.size() / 2) == bytes.size() / 2);
    QTest::qWait(10); // a page in the same millisecond as the opening is placed after it
    hear("117##");
    QCOMPARE(control<PagerDisplay>("display")->number(), u"117"_s);
    // Not simply half again, as the size may be odd: 101 bytes are sent as 50 and 51.
    const qsizetype rest = bytes.size() - bytes.size() / 2;
    // The writer is closed right after this, which gives the reader the end of the file and so
    // lets it finish the page.
    QVERIFY(::write(writer, bytes.constData() + bytes.size() / 2, rest) == rest);
    ::close(writer);

    QTRY_COMPARE_WITH_TIMEOUT(window_->history()->rowCount(), 2, 10000);
    QCOMPARE(control<PagerDisplay>("display")->number(), u"117"_s);
    // The first round checks the window that did the reading, the second one that has loaded the
    // history from disk. The order has to be the same in both, though the file's page was complete
    // only after the live one.
    for (int run = 0; run < 2; ++run) {
        QCOMPARE(window_->history()->entry(0).number, u"0312345678"_s);
        QCOMPARE(window_->history()->entry(1).number, u"117"_s);
        window_.reset();
        makeWindow();
    }
}

// A FIFO nobody writes to: the file after it is read once the FIFO has been given up on, and
// the window closes at once meanwhile, though its worker waits on the FIFO.
void TestPagerWindow::fifoHoldsNothingUp()
{
    const QString fifo = files_.filePath(u"fifo.wav"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString page = writeRecording(u"after-fifo.wav"_s, u"117"_s);
    window_->openRecording(fifo);
    window_->openRecording(page);
    // The FIFO comes first in the queue, so this row can appear only after the reader has given it
    // up. The 30 s leave room for that limit.
    QTRY_COMPARE_WITH_TIMEOUT(window_->history()->rowCount(), 1, 30000);
    QVERIFY(shownNotice() && shownNotice()->text().contains(u"何も届きませんでした"_s));

    // Opened a second time so that a reading is stuck in the FIFO, with a file queued behind it,
    // when the window is destroyed.
    window_->openRecording(fifo);
    window_->openRecording(page);
    window_.reset(); // returns; it waited on the FIFO's writer before
    makeWindow();
    QFile::remove(fifo);
}

// What the decoder's destructor asks of a decoding in progress.
void TestPagerWindow::stoppedDecodingGivesNoPages()
{
    const QString path = writeRecording(u"stopped.wav"_s, u"0312345678*2*2 11 ##"_s);
    // Without a stop the same file gives one page, so the empty result below comes from the stop
    // and not from the recording.
    QCOMPARE(RecordingDecoder::decodeNow(path).pages.size(), 1u);
    std::stop_source stop;
    // Requested before the decoding starts, so the outcome does not depend on how far a running
    // one would have got.
    stop.request_stop();
    const DecodedRecording recording = RecordingDecoder::decodeNow(path, stop.get_token());
    QVERIFY(recording.pages.empty());
    QVERIFY(recording.cancelled);
    // Being stopped is told by its own flag; the error text stays empty, so no notice is due.
    QCOMPARE(recording.error, QString());
}

void TestPagerWindow::noCaptureDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("no sound server") << u"default"_s;
    QTest::newRow("no such device") << u"hw:CARD=NoSuchCard"_s;
    QTest::newRow("no JACK server") << u"jack"_s;
}

void TestPagerWindow::noCaptureDevice()
{
    QFETCH(QString, device);
    // Written before the new window is made, as it reads its device when it starts.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"capture/device"_s, device);
    makeWindow();
    window_->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    QVERIFY(!window_->isListening());
    // The pager does not give up: it says why, and that it opens the device again.
    const QString sentence = control<QLabel>("statusLabel")->text();
    QVERIFY2(sentence.contains(u"から音を聞けません（"_s)
                 && sentence.contains(u"もう一度開きます"_s),
             qPrintable(sentence));
    // In Japanese alone, but for the device's own name.
    const QString label = control<QComboBox>("deviceChoice")->currentText();
    QVERIFY2(!QString(sentence).remove(label).contains(QRegularExpression(u"[A-Za-z]"_s)),
             qPrintable(sentence));
    // The button still offers to stop although no device is open, because the pager goes on
    // trying. isListening() and the button's text thus tell two different things.
    QCOMPARE(control<QPushButton>("listenButton")->text(), u"受信停止(&S)"_s);

    // Retrying at once fails the same way and says so again; nothing else changes.
    control<QPushButton>("retryButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    QVERIFY(!window_->isListening());
    // Stopping ends the tries.
    control<QPushButton>("listenButton")->click();
    // The button now offers to start again, which shows that the tries are over.
    QCOMPARE(control<QPushButton>("listenButton")->text(), u"受信開始(&S)"_s);

    // The rest of the window still works.
    control<QLineEdit>("typedDigitsEdit")->setText(u"*2*2 11 12 13 ##"_s);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), u"ｱｲｳ"_s);
}

void TestPagerWindow::settingsAreKept()
{
    auto *mute = control<QCheckBox>("muteCheck");
    // init() has cleared the settings, so this is the state on a first start.
    QVERIFY(!mute->isChecked());
    mute->click();
    auto *devices = control<QComboBox>("deviceChoice");
    QCOMPARE(devices->currentData().toString(), u"default"_s);
    QVERIFY(devices->count() >= 1);

    // Set from outside, as a device that is not plugged in cannot be chosen from the list.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"capture/device"_s, u"hw:CARD=Gone"_s);
    makeWindow();
    QVERIFY(control<QCheckBox>("muteCheck")->isChecked());
    // A device that is not there now stays the choice, since it may come back.
    QCOMPARE(control<QComboBox>("deviceChoice")->currentData().toString(), u"hw:CARD=Gone"_s);
    // Opening the list reads ALSA's devices again and keeps the choice.
    control<QComboBox>("deviceChoice")->showPopup();
    control<QComboBox>("deviceChoice")->hidePopup();
    QCOMPARE(control<QComboBox>("deviceChoice")->currentData().toString(), u"hw:CARD=Gone"_s);
    // The default device keeps the first place, with the missing one kept beside it.
    QCOMPARE(control<QComboBox>("deviceChoice")->itemData(0).toString(), u"default"_s);
}

void TestPagerWindow::chosenDeviceShownBeforeTheList()
{
    auto *devices = control<QComboBox>("deviceChoice");
    // The list arrives from a worker thread. Waiting for it here keeps it from replacing the item
    // added next.
    QTRY_VERIFY(devices->findData(u"default"_s) >= 0);
    devices->addItem(u"サウンドカード: Gone"_s, u"hw:CARD=Gone"_s);
    // QComboBox emits activated only for a choice by the user, not for one made in code, so the
    // test emits it. The index is that of the item just added.
    emit devices->activated(devices->count() - 1);

    // The next start shows the choice under its label before any device is listed, and
    // keeps both once the list, without that device, has come from the worker thread after
    // the window has painted.
    window_ = std::make_unique<PagerWindow>();
    // The old combo box went with its window, so the pointer has to be fetched anew.
    devices = control<QComboBox>("deviceChoice");
    // The window has not been shown yet, so the only entry is the one remembered from the
    // settings.
    QCOMPARE(devices->count(), 1);
    QCOMPARE(devices->currentText(), u"サウンドカード: Gone"_s);
    QCOMPARE(devices->currentData().toString(), u"hw:CARD=Gone"_s);
    window_->show();
    QTRY_COMPARE(devices->itemData(0).toString(), u"default"_s);
    QCOMPARE(devices->currentText(), u"サウンドカード: Gone"_s);
    QCOMPARE(devices->currentData().toString(), u"hw:CARD=Gone"_s);
}

void TestPagerWindow::listeningWaitsForTheFirstPaint()
{
    // Finds the button on each call, as the window is replaced halfway through the test.
    const auto listenText = [this] { return control<QPushButton>("listenButton")->text(); };
    // A window that is never painted listens all the same, a moment later.
    window_ = std::make_unique<PagerWindow>();
    window_->startListeningOncePainted();
    // Asking does not start the listening at once; the button changes only later, from the event
    // loop.
    QCOMPARE(listenText(), u"受信開始(&S)"_s);
    QTRY_COMPARE_WITH_TIMEOUT(listenText(), u"受信停止(&S)"_s, 10000);

    // Stopped before it painted, it stays stopped.
    window_ = std::make_unique<PagerWindow>();
    window_->startListeningOncePainted();
    window_->stopListening();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // That nothing starts can be seen only by letting time pass with the event loop running.
    QTest::qWait(1000);
    QCOMPARE(listenText(), u"受信開始(&S)"_s);
}

void TestPagerWindow::longDeviceNameStaysOnTheScreen_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("300 characters") << 300;
    QTest::newRow("10,000 characters") << 10000;
}

// Whatever the settings file holds, the window fits the screen and its buttons stay on it.
void TestPagerWindow::longDeviceNameStaysOnTheScreen()
{
    QFETCH(int, length);
    // Gone before the setting is written, so that the old window cannot take part in what follows.
    window_.reset();
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s)
        .setValue(u"capture/device"_s, QString(length, u'x'));
    makeWindow();
    window_->startListening(); // fails, naming the device in the status line
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    // The status line has just got its long text; this lets the layout settle before sizes are
    // measured.
    QApplication::processEvents();
    const QRect screen = window_->screen()->availableGeometry();
    // Measured with the window's frame, which needs room on the screen as well.
    QVERIFY2(window_->frameGeometry().width() <= screen.width(),
             qPrintable(QString::number(window_->frameGeometry().width())));
    for (const char *button : { "endButton", "listenButton", "retryButton" }) {
        const QPushButton *shown = control<QPushButton>(button);
        // The button's place is relative to its parent, so it is turned into the window's
        // coordinates before it is compared with the window's own rectangle.
        const QRect onWindow(shown->mapTo(window_.get(), QPoint(0, 0)), shown->size());
        QVERIFY2(window_->rect().contains(onWindow), button);
    }
}

void TestPagerWindow::everyControlHasAKeyAndAName()
{
    // The controls the Tab key visits, in order, from the start-stop button.
    const QStringList expected
        = { u"listenButton"_s,   u"deviceChoice"_s,  u"muteCheck"_s,          u"historyView"_s,
            u"openFileButton"_s, u"pictureButton"_s, u"clearHistoryButton"_s, u"typedDigitsEdit"_s,
            u"decodedTextBox"_s, u"endButton"_s };
    // A new window puts the focus on the first of these, without a key or a click.
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
    QStringList visited;
    for (int step = 0; step < expected.size(); ++step) {
        visited.append(QApplication::focusWidget()->objectName());
        // The key goes to whatever has the focus now, so each step starts where the one before it
        // ended. The buttons for retrying and for cancelling a reading are hidden in this state
        // and take no part.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    // Ten steps lead back to the start, so the chain is closed and holds nothing beyond the ten.
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());

    // Each is named for screen readers, by its own text or by its label.
    for (const QString &name : expected) {
        auto *widget = window_->findChild<QWidget *>(name);
        QString spoken = widget->accessibleName();
        // Buttons and check boxes are read out by their own text; the other controls depend on an
        // accessible name set for them.
        if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            spoken += button->text();
        }
        QVERIFY2(!spoken.isEmpty(), qPrintable(name));
    }
    // The labels' mnemonics lead to their controls.
    for (const auto &[label, buddy] :
         { std::pair { "deviceLabel", "deviceChoice" }, std::pair { "historyLabel", "historyView" },
           std::pair { "typedDigitsLabel", "typedDigitsEdit" } }) {
        QCOMPARE(control<QLabel>(label)->buddy(),
                 window_->findChild<QWidget *>(QLatin1String(buddy)));
    }
}

void TestPagerWindow::placeholderReadsOnADarkPalette()
{
    // As a desktop theme may hand it over: dark, but with a light palette's placeholder.
    QPalette dark = window_->palette();
    // Nearly black base, nearly white text and a half-transparent black placeholder, which cannot
    // be read on that base.
    dark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    dark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    window_->setPalette(dark);
    const QColor placeholder
        = control<QLineEdit>("typedDigitsEdit")->palette().color(QPalette::PlaceholderText);
    // qGray runs from 0 to 255. The placeholder as handed over gives 0 and fails, while the
    // palette's text colour gives 252, so the window has to derive a light one itself. The opacity
    // keeps it from fading into the base.
    QVERIFY2(qGray(placeholder.rgb()) > 200 && placeholder.alphaF() >= 0.4f,
             qPrintable(placeholder.name(QColor::HexArgb)));
}

// Esc is a dialer's way out; a pager left open by a stray key stays open.
void TestPagerWindow::escapeDoesNotEnd()
{
    QSignalSpy ended(window_.get(), &PagerWindow::endRequested);
    // From a text box and from the list, as each handles keys in its own way before the window
    // gets them.
    QTest::keyClick(control<QLineEdit>("typedDigitsEdit"), Qt::Key_Escape);
    QTest::keyClick(control<QTreeView>("historyView"), Qt::Key_Escape);
    QCOMPARE(ended.count(), 0);
    QVERIFY(window_->isVisible());
}

void TestPagerWindow::pagesAreKeptWithTheirSource()
{
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear("0312345678*2*2111213##");
    auto *typed = control<QLineEdit>("typedDigitsEdit");
    typed->setFocus();
    QTest::keyClicks(typed, u"0120*2*211##"_s);
    QCOMPARE(window_->history()->rowCount(), 1); // typing alone keeps nothing
    // Return is what puts the typed page into the history.
    QTest::keyClick(typed, Qt::Key_Return);
    const QString file = writeRecording(u"kept.wav"_s, u"117"_s);
    window_->openRecording(file);
    QTRY_COMPARE_WITH_TIMEOUT(window_->history()->rowCount(), 3, 10000);

    // What a page has to look like after a restart. The source is only a beginning, since the
    // exact place in a file is not fixed here.
    struct Kept
    {
        QString number, text, digits, source;
    };
    // One page for each way in: heard from the default device, typed, and read from a file. The
    // last has no message, so its digits are the number itself, and it starts within the first
    // tenth of a second.
    const QList<Kept> expected = {
        { u"0312345678"_s, u"ｱｲｳ"_s, u"*2*2 11 12 13 ##"_s, u"default"_s },
        { u"0120"_s, u"ｱ"_s, u"*2*2 11 ##"_s, u"typed"_s },
        { u"117"_s, QString(), u"117"_s, file + u"@0.0"_s },
    };
    // A copy, since the entry goes with the window in the next line.
    const QDateTime arrival = window_->history()->entry(0).time;
    // Destroyed before the next one is made, so the pages can come only from the stored history.
    window_.reset();
    makeWindow();
    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), expected.size());
    for (int row = 0; row < expected.size(); ++row) {
        QCOMPARE(history->entry(row).number, expected[row].number);
        QCOMPARE(history->entry(row).text, expected[row].text);
        QCOMPARE(history->entry(row).digits, expected[row].digits);
        QVERIFY2(history->entry(row).source.startsWith(expected[row].source),
                 qPrintable(history->entry(row).source));
    }
    // Compared in full, so storing the time must not round it, not even by a millisecond.
    QCOMPARE(history->entry(0).time, arrival);
}

void TestPagerWindow::clearingIsUndone()
{
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear("0312345678*2*2111213##0120##");
    control<QPushButton>("clearHistoryButton")->click();
    QCOMPARE(window_->history()->rowCount(), 0);
    // A page that arrives between the clearing and its undoing; it must survive the undo.
    hear("117##");

    // In a text box Ctrl+Z is the box's own.
    auto *typed = control<QLineEdit>("typedDigitsEdit");
    typed->setFocus();
    QTest::keyClicks(typed, u"11"_s);
    QTest::keySequence(typed, QKeySequence::Undo);
    // Still the one page: had the key reached the history, the two cleared ones would be back.
    QCOMPARE(window_->history()->rowCount(), 1);

    auto *view = control<QTreeView>("historyView");
    view->setFocus();
    QTest::keySequence(view, QKeySequence::Undo);
    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), 3);
    // The pages brought back go in before the later one, in their old order: two restored and one
    // new make three.
    QCOMPARE(history->entry(0).number, u"0312345678"_s);
    QCOMPARE(history->entry(1).number, u"0120"_s);
    QCOMPARE(history->entry(2).number, u"117"_s);
    // The undo has to be in the stored history too, not only in the list on the screen.
    window_.reset();
    makeWindow();
    QCOMPARE(window_->history()->rowCount(), 3);

    // A clear left as it is stays done in the next run.
    control<QPushButton>("clearHistoryButton")->click();
    window_.reset();
    makeWindow();
    QCOMPARE(window_->history()->rowCount(), 0);
}

void TestPagerWindow::unusableHistoryFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a database") << "*2*2 11 ##\n"_ba << u"履歴のデータベースを読めません"_s;
    // Empty content tells the test to build a real database with a higher version in place of
    // writing bytes.
    QTest::newRow("a later schema") << QByteArray() << u"新しい版"_s;
}

// A history file this build cannot use is left as it is; pages go on in the window.
void TestPagerWindow::unusableHistoryFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // The window from init() may have the history file open, so it goes before the file is
    // replaced.
    window_.reset();
    const QString path = HistoryStore::defaultPath();
    if (content.isEmpty()) {
        {
            // Qt wants every QSqlDatabase and query on a connection gone before removeDatabase()
            // is called. The inner block ends their lives in time.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"later"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            // user_version is a number SQLite keeps in the file for the application's own use. 99
            // stands for a schema beyond what this build knows.
            QVERIFY(QSqlQuery(db).exec(u"PRAGMA user_version = 99"_s));
        }
        QSqlDatabase::removeDatabase(u"later"_s);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFile before(path);
    QVERIFY(before.open(QIODevice::ReadOnly));
    // Taken after the file has been prepared and before a window sees it, as the measure for the
    // comparison at the end.
    const QByteArray bytes = before.readAll();

    makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), 10000);
    QVERIFY2(shownNotice()->text().contains(reason), qPrintable(shownNotice()->text()));
    shownNotice()->accept();
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear("117##");
    QCOMPARE(window_->history()->rowCount(), 1);
    // Closing comes before the comparison, so that anything written on the way out would be
    // noticed as well.
    window_.reset();
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), bytes);
    makeWindow();
}

void TestPagerWindow::pageInTheBackgroundIsNotified_data()
{
    QTest::addColumn<bool>("muted");
    // Both rows expect the same notifications: muting silences the chime alone.
    QTest::newRow("chime on") << false;
    QTest::newRow("muted") << true;
}

void TestPagerWindow::pageInTheBackgroundIsNotified()
{
    QFETCH(bool, muted);
    // A named connection apart from the window's own, so that the calls really travel over the bus
    // as they would to a desktop.
    QDBusConnection server
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"notifications"_s);
    QVERIFY2(server.isConnected(), "the test runs on a session bus of its own");
    FakeNotifications notifications;
    // The object is registered before the name is taken, so a caller that sees the name also finds
    // the object behind it.
    QVERIFY(server.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                                  QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(u"org.freedesktop.Notifications"_s));
    // Made after the server and the object, and so run before either is destroyed. It also frees
    // the bus name for the next row.
    const auto done = qScopeGuard([&server] {
        server.unregisterService(u"org.freedesktop.Notifications"_s);
        server.unregisterObject(u"/org/freedesktop/Notifications"_s);
        QDBusConnection::disconnectFromBus(u"notifications"_s);
    });
    control<QCheckBox>("muteCheck")->setChecked(muted);

    // In front, the window itself is the sign.
    hear("110##");
    QWidget other;
    other.show();
    other.activateWindow();
    // The switch of the active window takes a moment; digits sent too early would still find the
    // pager in front.
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window_->isActiveWindow());
    hear("0312345678*2*22104432513##");
    hear("0120##");
    // The calls come in through the event loop, so they have to be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(notifications.received.size(), 2, 10000);
    // Had the first page, 110, been notified, it would stand here in place of this one.
    QCOMPARE(notifications.received[0].summary, u"℡ 0312345678"_s);
    QCOMPARE(notifications.received[0].body, u"ｶﾞﾂｺｳ"_s);
    // Without a message, the number takes the place of the body.
    QCOMPARE(notifications.received[1].body, u"0120"_s);
    QCOMPARE(window_->history()->rowCount(), 3);
}

void TestPagerWindow::columnsFitTheirContents_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("IPA gothic 9 pt") << u"IPAGothic"_s << 9;
    QTest::newRow("Noto Sans CJK JP 12 pt") << u"Noto Sans CJK JP"_s << 12;
    QTest::newRow("Noto Sans CJK JP 24 pt") << u"Noto Sans CJK JP"_s << 24;
}

void TestPagerWindow::columnsFitTheirContents()
{
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    // Set before any page arrives, so the columns have to follow a font changed after the window
    // was built.
    window_->setFont(QFont(family, pointSize));
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear("09012345678*2*2 21 04 43 25 13 ##"); // spaces are passed over
    hear("117##");
    auto *view = control<QTreeView>("historyView");
    // Lets a pending change of the column widths take place before they are measured.
    QApplication::processEvents();
    const HistoryModel *history = window_->history();
    for (const int column : { HistoryModel::TimeColumn, HistoryModel::NumberColumn }) {
        for (int row = 0; row < history->rowCount(); ++row) {
            // Measured with the view's own font, so the check holds for whatever font the system
            // really supplies under that name.
            const int needed = view->fontMetrics().horizontalAdvance(
                history->index(row, column).data().toString());
            // Greater, not equal: a column exactly as wide as its text would leave no room for the
            // margins and the text would be cut short.
            QVERIFY2(view->header()->sectionSize(column) > needed,
                     qPrintable(u"column %1: %2 <= %3"_s.arg(column)
                                    .arg(view->header()->sectionSize(column))
                                    .arg(needed)));
        }
    }
}

void TestPagerWindow::chosenRowOnTheDisplay()
{
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear("0312345678*2*22104432513##");
    hear("0120*2*211##");
    const HistoryModel *history = window_->history();
    QCOMPARE(history->rowCount(), 2);
    auto *display = control<PagerDisplay>("display");
    // The newest page is shown first, so the click below has something to change.
    QCOMPARE(display->number(), u"0120"_s);

    auto *view = control<QTreeView>("historyView");
    const QRect first = view->visualRect(history->index(0, HistoryModel::TextColumn));
    // visualRect() gives coordinates in the viewport, not in the view with its header, so the
    // click has to go to the viewport.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(display->number(), u"0312345678"_s);
    QCOMPARE(display->message(), u"ｶﾞﾂｺｳ"_s);
    QCOMPARE(display->digits(), u"*2*2 21 04 43 25 13 ##"_s);
    // The display follows the current row however it is reached, by the keys as well as by the
    // mouse.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(display->number(), u"0120"_s);
    QCOMPARE(display->message(), u"ｱ"_s);
}

// The line edits' menu and the file dialog, which Qt draws, speak Japanese.
void TestPagerWindow::qtTextsInJapanese()
{
    // Installed before the menu and the dialog, whose texts are looked up when they are made.
    // Declared first, it is destroyed last, and a QTranslator takes itself off the application
    // then, so later code gets Qt's own texts again.
    const std::unique_ptr<QTranslator> translation(pipirun::installQtTranslation(*qApp));
    QVERIFY(translation);
    // Qt leaves this menu to the caller to delete.
    const std::unique_ptr<QMenu> menu(
        control<QLineEdit>("typedDigitsEdit")->createStandardContextMenu());
    // The action's text may carry its shortcut after a tab; only the part before it is the
    // translated name.
    QCOMPARE(menu->actions().constFirst()->text().section(u'\t', 0, 0), u"元に戻す(&U)"_s);
    QFileDialog dialog(window_.get());
    // A native dialog would have no Qt buttons to find and would bring its own texts.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    QVERIFY(std::any_of(buttons.cbegin(), buttons.cend(), [](const QPushButton *button) {
        return button->text() == u"キャンセル"_s;
    }));
}

} // namespace pipirun

// Makes the QApplication that the widgets need and runs the private slots in the order they are
// declared in. The classes with Q_OBJECT are defined in a source file, so their moc output has to
// be included after this.
QTEST_MAIN(pipirun::TestPagerWindow)
#include "tst_pagerwindow.moc"
