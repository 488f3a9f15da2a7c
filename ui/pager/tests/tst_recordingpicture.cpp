// The picture of a recording, opened from the pager's window.

#include "historyfiles.h"
#include "historymodel.h"
#include "pagerwindow.h"
#include "recordingpicture.h"
#include "recordingpicturewindow.h"
#include "recordings.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace pipirun {

using namespace Qt::StringLiterals;

class TestRecordingPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openedFromTheButton();
    void tonesAndDigitsWhereTheyWereHeard();
    void aRecordingWithoutTones();
    void unreadableFile_data();
    void unreadableFile();
    void closingStopsTheReading();

private:
    QString writeRecording(const QString &name, const QString &dial);
    RecordingPictureWindow *openPicture(const QString &path);

    QTemporaryDir files_;
    std::unique_ptr<PagerWindow> window_;
};

void TestRecordingPicture::initTestCase()
{
    QVERIFY(files_.isValid());
}

void TestRecordingPicture::init()
{
    QSettings(u"Pipirun"_s, u"pipirun-pager"_s).clear();
    removeHistoryFiles();
    window_ = std::make_unique<PagerWindow>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void TestRecordingPicture::cleanup()
{
    window_.reset();
}

QString TestRecordingPicture::writeRecording(const QString &name, const QString &dial)
{
    return renderRecording(QStringLiteral(CHIMORA_PATH), files_.filePath(name), dial);
}

// The picture's window once it has read the file.
RecordingPictureWindow *TestRecordingPicture::openPicture(const QString &path)
{
    window_->showRecordingPicture(path);
    auto *picture = window_->findChild<RecordingPictureWindow *>();
    if (!picture) {
        return nullptr;
    }
    if (!QTest::qWaitFor([picture] { return !picture->isReading(); }, 20000)) {
        return nullptr;
    }
    // The summary's new lines give the picture another size.
    QCoreApplication::processEvents();
    picture->layout()->activate();
    return picture;
}

void TestRecordingPicture::openedFromTheButton()
{
    const QString path = writeRecording(u"call.wav"_s, u"0312345678*2*2 11 12 13 ##"_s);
    // The file dialog is answered as a person would, once it is up.
    QTimer::singleShot(0, this, [path] {
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // as the Open button does
    });
    window_->findChild<QPushButton *>(u"pictureButton"_s)->click();

    QPointer<RecordingPictureWindow> picture = window_->findChild<RecordingPictureWindow *>();
    QVERIFY(picture);
    QTRY_VERIFY_WITH_TIMEOUT(!picture->isReading(), 20000);
    QTRY_VERIFY(picture->summary().contains(u"℡ 0312345678　ｱｲｳ"_s));
    QVERIFY(picture->isVisible());
    QVERIFY(picture->windowTitle().contains(u"call.wav"_s));
    QCOMPARE(picture->picture()->digits().size(), std::size_t { 22 });
    // Looking is not reading: the history is left as it was.
    QCOMPARE(window_->history()->rowCount(), 0);
    picture->close();
    QTRY_VERIFY(!picture);
}

// Where a digit is written, its two tones are bright in the picture, and the other key's
// column tone and the speech band below the tones are dark.
void TestRecordingPicture::tonesAndDigitsWhereTheyWereHeard()
{
    // 1 is 697 and 1,209 Hz, 9 852 and 1,477 Hz.
    RecordingPictureWindow *window = openPicture(writeRecording(u"keys.wav"_s, u"1 9"_s));
    QVERIFY(window);
    RecordingPicture *picture = window->picture();
    const std::vector<pipirun::HeardDigit> &digits = picture->digits();
    QCOMPARE(digits.size(), std::size_t { 2 });
    QCOMPARE(digits[0].digit, '1');
    QCOMPARE(digits[1].digit, '9');
    const QImage shot = picture->viewport()->grab().toImage();
    const auto lightness = [&](double seconds, double hz) {
        return shot.pixelColor(picture->pointOf(seconds, hz).toPoint()).lightness();
    };
    struct Tones
    {
        double lowHz, highHz, otherHighHz;
    };
    const Tones tones[] = { { 697, 1209, 1477 }, { 852, 1477, 1209 } };
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const double middle = digits[i].startSeconds + 0.04;
        const Tones &key = tones[i];
        QVERIFY2(lightness(middle, key.lowHz) > 150, qPrintable(QString::number(i)));
        QVERIFY2(lightness(middle, key.highHz) > 150, qPrintable(QString::number(i)));
        QVERIFY2(lightness(middle, key.otherHighHz) < 60, qPrintable(QString::number(i)));
        QVERIFY2(lightness(middle, 300) < 60, qPrintable(QString::number(i)));
    }

    // Hovering tells the level at a point: loud on a tone, faint beside it.
    const auto levelShown = [picture](double seconds, double hz) {
        const QPoint point = picture->pointOf(seconds, hz).toPoint();
        QHelpEvent help(QEvent::ToolTip, point, picture->viewport()->mapToGlobal(point));
        QApplication::sendEvent(picture->viewport(), &help);
        const QRegularExpressionMatch level
            = QRegularExpression(u"・(−?\\d+) dB$"_s).match(QToolTip::text());
        return level.hasMatch() ? level.captured(1).replace(u'−', u'-').toInt() : 1000;
    };
    const double middle = digits[0].startSeconds + 0.04;
    const int onTone = levelShown(middle, 697);
    QVERIFY2(onTone > -20 && onTone <= 0, qPrintable(QToolTip::text()));
    QVERIFY2(levelShown(middle, 300) < -60, qPrintable(QToolTip::text()));
    // Outside the picture, nothing.
    levelShown(0, -500);
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

void TestRecordingPicture::aRecordingWithoutTones()
{
    // Two of chimora's pauses: two seconds of silence.
    RecordingPictureWindow *window = openPicture(writeRecording(u"quiet.wav"_s, u"@@"_s));
    QVERIFY(window);
    QCOMPARE(window->summary(), u"「quiet.wav」（2.0 秒）に数字は聞こえませんでした。"_s);
    QVERIFY(window->picture()->digits().empty());
    QCOMPARE(window->picture()->durationSeconds(), 2.0);
}

void TestRecordingPicture::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // none: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"missing.wav"_s << QByteArray() << u"ファイルを開けません"_s;
    QTest::newRow("not audio") << u"notes.wav"_s << "RIFF but nothing else"_ba
                               << u"読める形式の音声ではありません"_s;
    QTest::newRow("empty") << u"empty.wav"_s << ""_ba << u"読める形式の音声ではありません"_s;
}

void TestRecordingPicture::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    const QString path = files_.filePath(name);
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    RecordingPictureWindow *window = openPicture(path);
    QVERIFY(window);
    QCOMPARE(window->summary(), u"「%1」を読めませんでした（%2）。"_s.arg(name, reason));
    QVERIFY(window->picture()->digits().empty());
    QCOMPARE(window_->history()->rowCount(), 0);
}

// A FIFO nobody writes to would hold the reading for its stall limit; closing does not wait.
void TestRecordingPicture::closingStopsTheReading()
{
    const QString path = files_.filePath(u"fifo"_s);
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    window_->showRecordingPicture(path);
    QPointer<RecordingPictureWindow> picture = window_->findChild<RecordingPictureWindow *>();
    QVERIFY(picture);
    QVERIFY(picture->isReading());
    QElapsedTimer closing;
    closing.start();
    picture->close();
    QTRY_VERIFY(!picture);
    // Well short of the ten seconds a stalled stream is given.
    QVERIFY2(closing.elapsed() < 8000, qPrintable(QString::number(closing.elapsed())));
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestRecordingPicture)
#include "tst_recordingpicture.moc"
