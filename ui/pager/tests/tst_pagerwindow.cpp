// The window without any sound output: typed and heard digits, digits left
// waiting, recordings opened or dropped, copying the history, a capture device
// that cannot be opened, settings and keyboard.
#include "capturelistener.h"
#include "historymodel.h"
#include "pagerdisplay.h"
#include "pagerwindow.h"
#include "recordingdecoder.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>

using namespace Qt::StringLiterals;

class TestPagerWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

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
    void fifoHoldsNothingUp();
    void stoppedDecodingGivesNoPages();
    void noCaptureDevice_data();
    void noCaptureDevice();
    void settingsAreKept();
    void longDeviceNameStaysOnTheScreen_data();
    void longDeviceNameStaysOnTheScreen();
    void everyControlHasAKeyAndAName();
    void placeholderReadsOnADarkPalette();
    void escapeEnds();

private:
    template<typename T> T *control(const char *name) const
    {
        auto *widget = m_window->findChild<T *>(QLatin1String(name));
        Q_ASSERT_X(widget, "control", name);
        return widget;
    }
    void makeWindow();
    void hear(std::string_view digits) const
    {
        auto *listener = m_window->findChild<CaptureListener *>();
        for (const char digit : digits)
            emit listener->digitHeard(digit);
    }
    QString writeRecording(const QString &name, const QString &dial);
    QMessageBox *shownNotice() const
    {
        auto *box = m_window->findChild<QMessageBox *>();
        return box && box->isVisible() ? box : nullptr;
    }

    QTemporaryDir m_files;
    std::unique_ptr<PagerWindow> m_window;
};

void TestPagerWindow::initTestCase()
{
    QVERIFY(m_files.isValid());
}

void TestPagerWindow::makeWindow()
{
    m_window = std::make_unique<PagerWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestPagerWindow::init()
{
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    makeWindow();
}

void TestPagerWindow::cleanup()
{
    m_window.reset();
}

QString TestPagerWindow::writeRecording(const QString &name, const QString &dial)
{
    const QString path = m_files.filePath(name);
    QProcess chimora;
    chimora.start(QStringLiteral(CHIMORA_PATH), { u"--wav"_s, path, u"--"_s, dial });
    if (!chimora.waitForFinished(30000) || chimora.exitCode() != 0)
        qWarning() << "chimora:" << chimora.readAllStandardError();
    return path;
}

void TestPagerWindow::typedDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("read");
    QTest::newRow("code groups") << u"14106"_s << u"ｴE6"_s;
    QTest::newRow("a number keyed alone") << u"14106##"_s << u"℡14106"_s;
    QTest::newRow("a message") << u"*2*2 11 12 13 ##"_s << u"ｱｲｳ"_s;
    QTest::newRow("voiced kana, no spaces") << u"2104432513"_s << u"ｶﾞﾂｺｳ"_s;
    QTest::newRow("number and message") << u"0312345678*2*2111213##"_s << u"℡0312345678 ｱｲｳ"_s;
    QTest::newRow("a group no table gives") << u"70"_s << u"〓"_s;
    QTest::newRow("letters are passed over") << u"x11y"_s << u"ｱ"_s;
}

void TestPagerWindow::typedDigits()
{
    QFETCH(QString, typed);
    QFETCH(QString, read);
    auto *box = control<QLineEdit>("typedDigitsEdit");
    box->setFocus();
    QTest::keyClicks(box, typed);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
    // Pasted text is read the same way.
    box->clear();
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), QString());
    box->insert(typed);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
}

void TestPagerWindow::heardDigitsOnTheDisplay()
{
    auto *display = control<PagerDisplay>("display");
    control<QCheckBox>("muteCheck")->setChecked(true);

    // Digits show as they arrive; nothing enters the history before the "##".
    hear("0312345678*2*211#");
    QCOMPARE(display->digits(), u"0312345678*2*211#"_s);
    QVERIFY(display->digitsWaiting());
    QCOMPARE(m_window->history()->rowCount(), 0);
    hear("#");
    QCOMPARE(m_window->history()->rowCount(), 1);
    QCOMPARE(m_window->history()->entry(0).number, u"0312345678"_s);
    QCOMPARE(m_window->history()->entry(0).text, u"ｱ"_s);
    QCOMPARE(display->message(), u"ｱ"_s);
    QCOMPARE(display->number(), u"0312345678"_s);
    QCOMPARE(display->digits(), u"*2*2 11 ##"_s);
    QVERIFY(!display->digitsWaiting());

    // A number still waiting for its message is a page of its own once listening stops.
    hear("117");
    QCOMPARE(display->digits(), u"117"_s);
    QCOMPARE(m_window->history()->rowCount(), 1);
    m_window->stopListening();
    QCOMPARE(m_window->history()->rowCount(), 2);
    QCOMPARE(m_window->history()->entry(1).number, u"117"_s);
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
    QTest::newRow("a number page, then a message") << u"0120##*2*211##"_s << u"℡0120　ｱ"_s;
}

void TestPagerWindow::heardAndTypedDigitsGiveTheSamePages()
{
    QFETCH(QString, digits);
    QFETCH(QString, read);
    control<QCheckBox>("muteCheck")->setChecked(true);
    hear(digits.toStdString());
    QStringList pages;
    for (int row = 0; row < m_window->history()->rowCount(); ++row) {
        const HistoryEntry &page = m_window->history()->entry(row);
        const QString number = page.number.isEmpty() ? QString() : u"℡"_s + page.number;
        pages.append(QStringList { number, page.text }.join(u' ').trimmed());
    }
    QCOMPARE(pages.join(u'　'), read);
    QVERIFY(!control<PagerDisplay>("display")->digitsWaiting());

    control<QLineEdit>("typedDigitsEdit")->setText(digits);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), read);
}

void TestPagerWindow::waitingNumberExpires()
{
    // Shortened from a pager centre's 10 s, so that the window's own timer is what ends it.
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"pages/digitTimeoutSeconds"_s, 0.2);
    makeWindow();
    control<QCheckBox>("muteCheck")->setChecked(true);
    auto *display = control<PagerDisplay>("display");
    const HistoryModel *history = m_window->history();

    hear("0312345");
    QCOMPARE(display->digits(), u"0312345"_s);
    QVERIFY(display->digitsWaiting());
    QCOMPARE(history->rowCount(), 0);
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
    hear("0312345678*2*2111213##0120##");
    const HistoryModel *history = m_window->history();
    QCOMPARE(history->rowCount(), 2);
    auto *view = control<QTreeView>("historyView");
    view->setFocus();
    view->selectAll();
    QApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence::Copy);
    const auto timeOf
        = [history](int row) { return history->entry(row).time.toString(u"HH:mm:ss"_s); };
    QCOMPARE(QApplication::clipboard()->text(),
             timeOf(0) + u"\t0312345678\tｱｲｳ\n"_s + timeOf(1) + u"\t0120\t"_s);
}

void TestPagerWindow::recordingOpenedAsAFile()
{
    const QString path
        = writeRecording(u"page.wav"_s, u"0312345678*2*2 21 04 43 25 13 ##*2*2 11 ##"_s);
    QSignalSpy shown(m_window.get(), &PagerWindow::pageShown);
    m_window->openRecording(path);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 10000);

    const HistoryModel *history = m_window->history();
    QCOMPARE(history->rowCount(), 2);
    QCOMPARE(history->entry(0).number, u"0312345678"_s);
    QCOMPARE(history->entry(0).text, u"ｶﾞﾂｺｳ"_s);
    QCOMPARE(history->entry(0).digits, u"*2*2 21 04 43 25 13 ##"_s);
    QCOMPARE(history->entry(1).number, QString());
    QCOMPARE(history->entry(1).text, u"ｱ"_s);
    QCOMPARE(history->index(0, HistoryModel::TextColumn).data(Qt::ToolTipRole).toString(),
             u"*2*2 21 04 43 25 13 ##"_s);
    // The newest is on the display.
    QCOMPARE(control<PagerDisplay>("display")->message(), u"ｱ"_s);

    control<QPushButton>("clearHistoryButton")->click();
    QCOMPARE(history->rowCount(), 0);
}

void TestPagerWindow::recordingDroppedOnTheWindow()
{
    const QString path = writeRecording(u"dropped.wav"_s, u"117"_s);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(path) });
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QVERIFY(drop.isAccepted());

    QTRY_COMPARE_WITH_TIMEOUT(m_window->history()->rowCount(), 1, 10000);
    QCOMPARE(m_window->history()->entry(0).number, u"117"_s);
    QCOMPARE(control<PagerDisplay>("display")->number(), u"117"_s);
}

void TestPagerWindow::recordingWithALongSilence()
{
    // Read as heard: 11 s of silence end the number before them.
    const QString path = writeRecording(u"silence.wav"_s, u"0312345%@0398765432*2*2 11 ##"_s);
    m_window->openRecording(path);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->history()->rowCount(), 2, 10000);
    QCOMPARE(m_window->history()->entry(0).number, u"0312345"_s);
    QCOMPARE(m_window->history()->entry(0).text, QString());
    QCOMPARE(m_window->history()->entry(1).number, u"0398765432"_s);
    QCOMPARE(m_window->history()->entry(1).text, u"ｱ"_s);
}

void TestPagerWindow::onlyFilesMayBeDropped()
{
    QMimeData data;
    data.setText(u"*2*2 11 ##"_s);
    data.setUrls({ QUrl(u"https://example.com/page.wav"_s) });
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(!enter.isAccepted());
}

void TestPagerWindow::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("text") << u"notes.wav"_s << "*2*2 11 ##\n"_ba << u"を読めませんでした"_s;
    QTest::newRow("empty") << u"empty.wav"_s << QByteArray() << u"を読めませんでした"_s;
    QTest::newRow("missing") << u"missing.wav"_s << QByteArray("-") << u"を読めませんでした"_s;
}

void TestPagerWindow::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, sentence);
    const QString path = m_files.filePath(name);
    if (content != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    m_window->openRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(shownNotice(), 10000);
    QMessageBox *box = shownNotice();
    QVERIFY2(box->text().contains(name) && box->text().contains(sentence), qPrintable(box->text()));
    box->accept();
    QCOMPARE(m_window->history()->rowCount(), 0);
}

// A FIFO nobody writes to: the file after it is read once the FIFO has been given up on, and
// the window closes at once meanwhile, though its worker waits on the FIFO.
void TestPagerWindow::fifoHoldsNothingUp()
{
    const QString fifo = m_files.filePath(u"fifo.wav"_s);
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString page = writeRecording(u"after-fifo.wav"_s, u"117"_s);
    m_window->openRecording(fifo);
    m_window->openRecording(page);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->history()->rowCount(), 1, 30000);
    QVERIFY(shownNotice() && shownNotice()->text().contains(u"nothing arrived"_s));

    m_window->openRecording(fifo);
    m_window->openRecording(page);
    m_window.reset(); // returns; it waited on the FIFO's writer before
    makeWindow();
    QFile::remove(fifo);
}

// What the decoder's destructor asks of a decoding in progress.
void TestPagerWindow::stoppedDecodingGivesNoPages()
{
    const QString path = writeRecording(u"stopped.wav"_s, u"0312345678*2*2 11 ##"_s);
    QCOMPARE(RecordingDecoder::decodeNow(path).pages.size(), 1u);
    std::stop_source stop;
    stop.request_stop();
    const DecodedRecording recording = RecordingDecoder::decodeNow(path, stop.get_token());
    QVERIFY(recording.pages.empty());
    QVERIFY2(recording.error.contains(u"cancelled"_s), qPrintable(recording.error));
}

void TestPagerWindow::noCaptureDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("no sound server") << u"default"_s;
    QTest::newRow("no such device") << u"hw:CARD=NoSuchCard"_s;
}

void TestPagerWindow::noCaptureDevice()
{
    QFETCH(QString, device);
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"capture/device"_s, device);
    makeWindow();
    m_window->startListening();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    QVERIFY(!m_window->isListening());
    // The pager does not give up: it says why, and that it opens the device again.
    const QString sentence = control<QLabel>("statusLabel")->text();
    QVERIFY2(sentence.contains(u"から音を聞けません（"_s)
                 && sentence.contains(u"もう一度開きます"_s),
             qPrintable(sentence));
    QCOMPARE(control<QPushButton>("listenButton")->text(), u"受信停止(&S)"_s);

    // Retrying at once fails the same way and says so again; nothing else changes.
    control<QPushButton>("retryButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    QVERIFY(!m_window->isListening());
    // Stopping ends the tries.
    control<QPushButton>("listenButton")->click();
    QCOMPARE(control<QPushButton>("listenButton")->text(), u"受信開始(&S)"_s);

    // The rest of the window still works.
    control<QLineEdit>("typedDigitsEdit")->setText(u"*2*2 11 12 13 ##"_s);
    QCOMPARE(control<QLineEdit>("decodedTextBox")->text(), u"ｱｲｳ"_s);
}

void TestPagerWindow::settingsAreKept()
{
    auto *mute = control<QCheckBox>("muteCheck");
    QVERIFY(!mute->isChecked());
    mute->click();
    auto *devices = control<QComboBox>("deviceChoice");
    QCOMPARE(devices->currentData().toString(), u"default"_s);
    QVERIFY(devices->count() >= 1);

    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).setValue(u"capture/device"_s, u"hw:CARD=Gone"_s);
    makeWindow();
    QVERIFY(control<QCheckBox>("muteCheck")->isChecked());
    // A device that is not there now stays the choice, since it may come back.
    QCOMPARE(control<QComboBox>("deviceChoice")->currentData().toString(), u"hw:CARD=Gone"_s);
    // Opening the list reads ALSA's devices again and keeps the choice.
    control<QComboBox>("deviceChoice")->showPopup();
    control<QComboBox>("deviceChoice")->hidePopup();
    QCOMPARE(control<QComboBox>("deviceChoice")->currentData().toString(), u"hw:CARD=Gone"_s);
    QCOMPARE(control<QComboBox>("deviceChoice")->itemData(0).toString(), u"default"_s);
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
    m_window.reset();
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s)
        .setValue(u"capture/device"_s, QString(length, u'x'));
    makeWindow();
    m_window->startListening(); // fails, naming the device in the status line
    QTRY_VERIFY_WITH_TIMEOUT(control<QPushButton>("retryButton")->isVisible(), 10000);
    QApplication::processEvents();
    const QRect screen = m_window->screen()->availableGeometry();
    QVERIFY2(m_window->frameGeometry().width() <= screen.width(),
             qPrintable(QString::number(m_window->frameGeometry().width())));
    for (const char *button : { "endButton", "listenButton", "retryButton" }) {
        const QPushButton *shown = control<QPushButton>(button);
        const QRect onWindow(shown->mapTo(m_window.get(), QPoint(0, 0)), shown->size());
        QVERIFY2(m_window->rect().contains(onWindow), button);
    }
}

void TestPagerWindow::everyControlHasAKeyAndAName()
{
    // The controls the Tab key visits, in order, from the start-stop button.
    const QStringList expected
        = { u"listenButton"_s,    u"deviceChoice"_s,   u"muteCheck"_s,
            u"historyView"_s,     u"openFileButton"_s, u"clearHistoryButton"_s,
            u"typedDigitsEdit"_s, u"decodedTextBox"_s, u"endButton"_s };
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());
    QStringList visited;
    for (int step = 0; step < expected.size(); ++step) {
        visited.append(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected.first());

    // Each is named for screen readers, by its own text or by its label.
    for (const QString &name : expected) {
        auto *widget = m_window->findChild<QWidget *>(name);
        QString spoken = widget->accessibleName();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            spoken += button->text();
        QVERIFY2(!spoken.isEmpty(), qPrintable(name));
    }
    // The labels' mnemonics lead to their controls.
    for (const auto &[label, buddy] :
         { std::pair { "deviceLabel", "deviceChoice" }, std::pair { "historyLabel", "historyView" },
           std::pair { "typedDigitsLabel", "typedDigitsEdit" } })
        QCOMPARE(control<QLabel>(label)->buddy(),
                 m_window->findChild<QWidget *>(QLatin1String(buddy)));
}

void TestPagerWindow::placeholderReadsOnADarkPalette()
{
    // As a desktop theme may hand it over: dark, but with a light palette's placeholder.
    QPalette dark = m_window->palette();
    dark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    dark.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    m_window->setPalette(dark);
    const QColor placeholder
        = control<QLineEdit>("typedDigitsEdit")->palette().color(QPalette::PlaceholderText);
    QVERIFY2(qGray(placeholder.rgb()) > 200 && placeholder.alphaF() >= 0.4f,
             qPrintable(placeholder.name(QColor::HexArgb)));
}

void TestPagerWindow::escapeEnds()
{
    QSignalSpy ended(m_window.get(), &PagerWindow::endRequested);
    QTest::keyClick(control<QLineEdit>("typedDigitsEdit"), Qt::Key_Escape);
    QCOMPARE(ended.count(), 1);
}

QTEST_MAIN(TestPagerWindow)
#include "tst_pagerwindow.moc"
