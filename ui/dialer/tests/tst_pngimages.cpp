#include "pngimages.h"

#include <QApplication>
#include <QTemporaryFile>
#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

class TestPngImages : public QObject
{
    Q_OBJECT

private slots:
    void windowIconHasEverySize()
    {
        const QIcon icon
            = pipirun::pngIcon({ u":/icons/pipirun-16.png"_s, u":/icons/pipirun-32.png"_s });
        QCOMPARE(icon.availableSizes(), (QList<QSize> { QSize(16, 16), QSize(32, 32) }));
    }

    void fileThatIsNoPngGivesNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << "not a picture"_ba;
        QTest::newRow("PNG signature, then nothing") << "\x89PNG\r\n\x1a\n"_ba;
        // GIF is read by a plugin: never asked.
        QTest::newRow("GIF") << "GIF89a\x01\x00\x01\x00\x00\x00\x00;"_ba;
    }

    void fileThatIsNoPngGivesNothing()
    {
        QFETCH(QByteArray, contents);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(contents);
        file.close();
        QVERIFY(pipirun::pngPixmap(file.fileName()).isNull());
        QVERIFY(pipirun::pngIcon({ file.fileName() }).availableSizes().isEmpty());
    }

    void missingFileGivesNothing()
    {
        QVERIFY(pipirun::pngPixmap(u"/nonexistent/picture.png"_s).isNull());
    }
};

} // namespace pipirun

QTEST_MAIN(pipirun::TestPngImages)
#include "tst_pngimages.moc"
