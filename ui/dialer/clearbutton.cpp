#include "clearbutton.h"

#include <QPainter>

namespace pipirun {

namespace {

// Of the button's side: the cross leaves room for the bevel.
constexpr qreal kCrossShare = 0.42;
constexpr qreal kStrokeWidthPixels = 1.5;

} // namespace

void ClearButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText),
        kStrokeWidthPixels, Qt::SolidLine, Qt::RoundCap));
    const qreal side = std::min(width(), height()) * kCrossShare;
    QRectF cross(0, 0, side, side);
    cross.moveCenter(QRectF(rect()).center());
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

} // namespace pipirun
