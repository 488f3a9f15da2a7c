/*
 * Checks how dialString() turns text into bytes: full-width digits, dial keys and pause signs
 * become ASCII, other characters keep their code page 932 form, and those without one are left
 * out. Table rows feed a single comparison.
 */
#include "dialstring.h"

#include <QTest>

namespace pipirun {

using namespace Qt::StringLiterals;

class TestDialString : public QObject
{
    Q_OBJECT

private slots:
    void dialString_data();
    void dialString();
};

void TestDialString::dialString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII number") << u"03-1234-5678"_s << "03-1234-5678"_ba;
    QTest::newRow("full-width digits") << u"０１２３４５６７８９"_s << "0123456789"_ba;
    QTest::newRow("full-width keys and pauses") << u"＊＃＠＄％"_s << "*#@$%"_ba;
    // Not dial characters: U+FF0D is kept as its code page 932 form, U+2212
    // has none that converts back and is left out.
    QTest::newRow("pasted number with minus signs")
        << u"０３−１２３４－５６７８"_s << "031234\x81|5678"_ba;
    // The literal is split because a hex escape takes in all hex digits after it and would swallow
    // the 2.
    QTest::newRow("ideographic space stays") << u"１\u3000２"_s
                                             << "1\x81\x40"
                                                "2"_ba;
    // The second bytes happen to be printable: 0x81 0x69 is written \x81i.
    QTest::newRow("full-width letters and brackets stay") << u"（０）Ａ"_s << "\x81i0\x81j\x82`"_ba;
    QTest::newRow("outside code page 932 left out") << u"é１📞"_s << "1"_ba;
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestDialString::dialString()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(QByteArray::fromStdString(pipirun::dialString(text)), bytes);
}

} // namespace pipirun

// No application object is made; the conversion needs none.
QTEST_APPLESS_MAIN(pipirun::TestDialString)
#include "tst_dialstring.moc"
