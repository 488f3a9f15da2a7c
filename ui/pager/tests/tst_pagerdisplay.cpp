/*
 * Draws the pager's panel into images and judges them by counting dark pixels, since exact glyphs
 * depend on the fonts at hand. render() fixes the size at 360 by 120, and the areas counted are
 * laid out for that size. Most drawing tests compare two renderings, one with the thing tested and
 * one without, so that whatever both show cancels out. Text for screen readers is compared word
 * for word.
 */
#include "pagerdisplay.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QTest>

namespace pipirun {

namespace {

// Crystals are dark on the backlight whatever the desktop's colours are.
bool isInk(QRgb pixel)
{
    // qGray() weighs green most and blue least. White gives 255, and the yellow-green accepted
    // further down, red above 130 and green above 170, gives at least 130, so neither counts as
    // ink.
    return qGray(pixel) < 90;
}

int inkIn(const QImage &image, const QRect &area)
{
    // Counts both edges, as QRect's bottom() and right() are the last row and column inside it.
    // The area has to lie within the image.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += isInk(image.pixel(x, y));
        }
    }
    return count;
}

// White text on near-black: a panel that took its colours from the palette would draw light
// letters here, which isInk() does not count.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x18, 0x18, 0x1c));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0x50, 0x50, 0x58));
    return palette;
}

} // namespace

class TestPagerDisplay : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void showsMessageNumberAndDigits();
    void readsOnLightAndDarkPalettes_data();
    void readsOnLightAndDarkPalettes();
    void numberAloneIsShownLarge();
    void longMessageStaysInsideThePanel();
    void waitingDigitsAreMarked();

private:
    static QImage render(PagerDisplay &display);
    // The message lines, between the small top and bottom lines.
    static QRect messageArea(const PagerDisplay &display)
    {
        // Uses the widget's present size, so render() has to come first. At 360 by 120 it covers x
        // 16 to 343 and y 30 to 89.
        return display.rect().adjusted(16, 30, -16, -30);
    }
};

QImage TestPagerDisplay::render(PagerDisplay &display)
{
    // Every rendering gets the same size, which makes the pixel counts comparable; grab() draws
    // the widget without it being shown.
    display.resize(360, 120);
    return display.grab().toImage();
}

void TestPagerDisplay::startsEmpty()
{
    PagerDisplay display;
    QVERIFY(display.message().isEmpty());
    QVERIFY(display.digits().isEmpty());
    QCOMPARE(display.accessibleDescription(), QStringLiteral("メッセージはまだありません"));
}

void TestPagerDisplay::showsMessageNumberAndDigits()
{
    PagerDisplay display;
    display.showMessage(QStringLiteral("ｶﾞﾂｺｳ"), QStringLiteral("0312345678"), QTime(9, 41));
    // Digits set this way are kept out of the description compared below; waiting digits do get
    // into it, as waitingDigitsAreMarked() checks.
    display.showDigits(QStringLiteral("*2*2 21 04 43 25 13 ##"));
    QCOMPARE(display.message(), QStringLiteral("ｶﾞﾂｺｳ"));
    QCOMPARE(display.number(), QStringLiteral("0312345678"));
    QCOMPARE(display.digits(), QStringLiteral("*2*2 21 04 43 25 13 ##"));
    // Screen readers get what the panel shows.
    QCOMPARE(display.accessibleDescription(), QStringLiteral("0312345678 ｶﾞﾂｺｳ"));
}

void TestPagerDisplay::readsOnLightAndDarkPalettes_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << darkPalette();
}

void TestPagerDisplay::readsOnLightAndDarkPalettes()
{
    QFETCH(QPalette, palette);
    PagerDisplay display;
    display.setPalette(palette);
    // Taken before the message is shown, as the baseline for whatever dark pixels the panel has
    // without one.
    const QImage empty = render(display);
    display.showMessage(QStringLiteral("ﾏﾀﾈ"), {}, QTime(9, 41));
    const QImage shown = render(display);

    // The backlight is the same yellow-green on either desktop.
    const QRgb backlight = shown.pixel(20, 60);
    // Ranges instead of one exact colour leave room for shading. The sample point is near the left
    // edge of the message area, at mid-height.
    QVERIFY2(qGreen(backlight) > 170 && qRed(backlight) > 130 && qBlue(backlight) < 140,
             qPrintable(QColor(backlight).name()));
    // The message is drawn in dark ink on it: plenty of ink that was not there before.
    const QRect area = messageArea(display);
    QVERIFY2(inkIn(shown, area) > inkIn(empty, area) + 150,
             qPrintable(QStringLiteral("%1 ink pixels, %2 before")
                            .arg(inkIn(shown, area))
                            .arg(inkIn(empty, area))));
}

void TestPagerDisplay::numberAloneIsShownLarge()
{
    PagerDisplay display;
    display.showMessage({}, QStringLiteral("0312345678"), QTime(9, 41));
    const QImage numberOnly = render(display);
    // The time stays the same in both renderings, so the difference in ink comes from the number.
    display.showMessage({}, {}, QTime(9, 41));
    const QImage nothing = render(display);
    const QRect area = messageArea(display);
    QVERIFY(inkIn(numberOnly, area) > inkIn(nothing, area) + 150);
}

void TestPagerDisplay::longMessageStaysInsideThePanel()
{
    PagerDisplay display;
    // Too long for one line at full size, with voiced marks taking cells of their own. No digits
    // are set, so the line below has nothing of its own to draw.
    display.showMessage(QStringLiteral("ｵｿｸﾅﾙｹﾄﾞ7ｼﾞﾆｴｷﾏｴﾃﾞﾏｯﾃﾃﾈ ﾖﾛｼｸ ABC"), {}, QTime(9, 41));
    const QImage image = render(display);
    // The line of digits below stays clear: the text shrinks and wraps instead.
    const QRect bottomLine(16, image.height() - 26, image.width() - 32, 18);
    QCOMPARE(inkIn(image, bottomLine), 0);
    // An empty panel would pass the check above, so the message must also leave ink where it
    // belongs.
    QVERIFY(inkIn(image, messageArea(display)) > 300);
}

void TestPagerDisplay::waitingDigitsAreMarked()
{
    PagerDisplay display;
    display.showMessage(QStringLiteral("ｱ"), QStringLiteral("0120"), QTime(9, 41));
    // The same digits are rendered first as plain and then as waiting, so that the mark is the
    // difference between the two images.
    display.showDigits(QStringLiteral("0312345"));
    const QImage shown = render(display);
    display.showWaitingDigits(QStringLiteral("0312345"));
    QVERIFY(display.digitsWaiting());
    const QImage waiting = render(display);
    QCOMPARE(display.accessibleDescription(), QStringLiteral("0120 ｱ、受信中 0312345"));

    // A dark indicator at the right end of the line of digits; the digits stay at its left.
    const QRect indicator(waiting.width() - 50, waiting.height() - 24, 30, 12);
    const QRect digitsStart(16, waiting.height() - 26, 60, 18);
    QCOMPARE(inkIn(shown, indicator), 0);
    // The area is 30 by 12, 360 pixels, and more than 180 must be dark: a filled block passes, a
    // few strokes of text do not.
    QVERIFY(inkIn(waiting, indicator) > indicator.width() * indicator.height() / 2);
    // Equal ink at the left end shows that the mark neither shifts nor covers the first digits.
    QCOMPARE(inkIn(waiting, digitsStart), inkIn(shown, digitsStart));

    // Plain digits end the waiting state without a separate call, and the description drops its
    // last part again.
    display.showDigits(QStringLiteral("*2*2 11 ##"));
    QVERIFY(!display.digitsWaiting());
    QCOMPARE(display.accessibleDescription(), QStringLiteral("0120 ｱ"));
}

} // namespace pipirun

QTEST_MAIN(pipirun::TestPagerDisplay)
#include "tst_pagerdisplay.moc"
