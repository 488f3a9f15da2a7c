#include "pagerdisplay.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace pipirun {

namespace {

// A yellow-green backlight with dark crystals, as on pagers of the nineties.
constexpr QColor kBacklightTop(0xc8, 0xe0, 0x7c);
constexpr QColor kBacklightBottom(0x9e, 0xc4, 0x4e);
constexpr QColor kInk(0x1b, 0x2a, 0x0c);
constexpr QColor kFaintInk(0x1b, 0x2a, 0x0c, 0x60);
constexpr QColor kBezel(0x2b, 0x2e, 0x33);

// IPAGothic draws half-width katakana with every character the same width,
// as a character display does.
constexpr const char *kPanelFamily = "IPAGothic";
constexpr int kBezelPixels = 6;
constexpr int kPaddingPixels = 8;
constexpr int kSmallLinePixels = 13;
constexpr int kLargestTextPixels = 40;
constexpr int kSmallestTextPixels = 12;
constexpr const char16_t *kTelephoneMark = u"℡";
constexpr const char16_t *kWaitingCaption = u"受信中";

QFont panelFont(int pixelSize)
{
    QFont font(QString::fromLatin1(kPanelFamily));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

PagerDisplay::PagerDisplay(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateAccessibleText();
}

QSize PagerDisplay::sizeHint() const
{
    return { 360, 120 };
}

QSize PagerDisplay::minimumSizeHint() const
{
    return { 200, 120 };
}

void PagerDisplay::showMessage(const QString &message, const QString &number, const QTime &time)
{
    message_ = message;
    number_ = number;
    time_ = time;
    updateAccessibleText();
    update();
}

void PagerDisplay::showDigits(const QString &digits)
{
    digits_ = digits;
    const bool wasWaiting = std::exchange(digitsWaiting_, false);
    if (wasWaiting) {
        updateAccessibleText();
    }
    update();
}

void PagerDisplay::showWaitingDigits(const QString &digits)
{
    digits_ = digits;
    digitsWaiting_ = true;
    updateAccessibleText();
    update();
}

void PagerDisplay::updateAccessibleText()
{
    QString text = message_.isEmpty() && number_.isEmpty()
        ? QStringLiteral("メッセージはまだありません")
        : QStringLiteral("%1 %2").arg(number_, message_).trimmed();
    if (digitsWaiting_) {
        text += QStringLiteral("、%1 %2").arg(QString::fromUtf16(kWaitingCaption), digits_);
    }
    setAccessibleDescription(text);
    setToolTip(message_);
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

QFont PagerDisplay::fittingFont(const QString &text, const QRect &area) const
{
    // The largest size at which the whole message fits, wrapped if need be.
    for (int pixels = kLargestTextPixels; pixels > kSmallestTextPixels; pixels -= 2) {
        const QFont font = panelFont(pixels);
        const QRect needed
            = QFontMetrics(font).boundingRect(area, Qt::AlignCenter | Qt::TextWrapAnywhere, text);
        if (needed.width() <= area.width() && needed.height() <= area.height()) {
            return font;
        }
    }
    return panelFont(kSmallestTextPixels);
}

void PagerDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(kBezel);
    painter.drawRoundedRect(outer, 10, 10);

    const QRectF glass = outer.adjusted(kBezelPixels, kBezelPixels, -kBezelPixels, -kBezelPixels);
    QLinearGradient backlight(glass.topLeft(), glass.bottomLeft());
    backlight.setColorAt(0, kBacklightTop);
    backlight.setColorAt(1, kBacklightBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backlight);
    painter.drawRoundedRect(glass, 5, 5);

    const QRect panel = glass.toAlignedRect().adjusted(kPaddingPixels, kPaddingPixels / 2,
                                                       -kPaddingPixels, -kPaddingPixels / 2);
    const QRect topLine(panel.left(), panel.top(), panel.width(), kSmallLinePixels + 4);
    const QRect bottomLine(panel.left(), panel.bottom() - kSmallLinePixels - 3, panel.width(),
                           kSmallLinePixels + 4);
    const QRect messageArea(panel.left(), topLine.bottom() + 1, panel.width(),
                            bottomLine.top() - topLine.bottom() - 1);

    painter.setFont(panelFont(kSmallLinePixels));
    painter.setPen(kInk);
    if (time_.isValid()) {
        painter.drawText(topLine, Qt::AlignLeft | Qt::AlignVCenter,
                         time_.toString(QStringLiteral("HH:mm")));
    }
    if (!number_.isEmpty()) {
        painter.drawText(topLine, Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf16(kTelephoneMark) + number_);
    }
    const QFontMetrics smallMetrics(painter.font());
    QRect digitsLine = bottomLine;
    if (digitsWaiting_) {
        // Lit like a pager's indicator: light crystals on a dark field.
        const QString caption = QString::fromUtf16(kWaitingCaption);
        const int width = smallMetrics.horizontalAdvance(caption) + kPaddingPixels;
        const QRect indicator(bottomLine.right() - width + 1, bottomLine.top(), width,
                              bottomLine.height());
        painter.fillRect(indicator, kInk);
        painter.setPen(kBacklightTop);
        painter.drawText(indicator, Qt::AlignCenter, caption);
        painter.setPen(kInk);
        digitsLine.setRight(indicator.left() - kPaddingPixels);
    }
    // The newest digits matter most: a long run is cut at its start.
    painter.drawText(digitsLine, Qt::AlignLeft | Qt::AlignVCenter,
                     smallMetrics.elidedText(digits_, Qt::ElideLeft, digitsLine.width()));

    // A number that came alone is the message, as a pager shows it.
    const QString large = message_.isEmpty() ? number_ : message_;
    if (large.isEmpty()) {
        painter.setPen(kFaintInk);
        painter.setFont(panelFont(kLargestTextPixels / 2));
        painter.drawText(messageArea, Qt::AlignCenter, QStringLiteral("ﾒｯｾｰｼﾞﾅｼ"));
        return;
    }
    painter.setFont(fittingFont(large, messageArea));
    painter.drawText(messageArea, Qt::AlignCenter | Qt::TextWrapAnywhere, large);
}

} // namespace pipirun
