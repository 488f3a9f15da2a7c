// A recordings module that is missing, of another version or not ours: reading a file and
// opening its picture both say so, in the user's language, and nothing is called.
// PIPIRUN_EXPECTED_CAUSE is what the loader names as the cause for the folder this program's
// library path leads to.
#include "recordingdecoder.h"
#include "recordingpicturewindow.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pipirun {

class TestRecordingsModule : public QObject
{
    Q_OBJECT

private slots:
    void everyWayInSaysWhy();
};

void TestRecordingsModule::everyWayInSaysWhy()
{
    const auto checkReason = [](const QString &reason) {
        QVERIFY2(reason.contains(u"録音を読む部品 pipirun-recordings.so を読み込めません"_s),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QLatin1StringView(PIPIRUN_EXPECTED_CAUSE)), qPrintable(reason));
    };
    // A file that is there, which the reader would open were the module loaded.
    const QString path = QCoreApplication::applicationFilePath();

    const DecodedRecording decoded = RecordingDecoder::decodeNow(path);
    QVERIFY(decoded.pages.empty());
    QVERIFY(!decoded.cancelled);
    checkReason(decoded.error);

    RecordingPictureWindow picture(path);
    QTRY_VERIFY(!picture.isReading());
    checkReason(picture.summary());
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestRecordingsModule)
#include "tst_recordingsmodule.moc"
