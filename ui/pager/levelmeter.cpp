#include "levelmeter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSegments = 24;
constexpr double kFloorDecibels = -60.0;
// The last segments light only near full scale, where a recording clips.
constexpr int kWarningSegment = 17;
constexpr int kClippingSegment = 21;
constexpr QColor kGood(0x3c, 0xb0, 0x43);
constexpr QColor kWarning(0xe8, 0xb0, 0x20);
constexpr QColor kClipping(0xd6, 0x26, 0x2b);

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LevelMeter::sizeHint() const
{
    return { 200, 12 };
}

int LevelMeter::litSegments(float peak)
{
    if (!(peak > 0.0f)) // also NaN
        return 0;
    const double decibels = 20.0 * std::log10(std::min(1.0, static_cast<double>(peak)));
    const double share = std::clamp(1.0 - decibels / kFloorDecibels, 0.0, 1.0);
    return static_cast<int>(std::lround(share * kSegments));
}

void LevelMeter::setLevel(float peak)
{
    if (peak == m_level)
        return;
    m_level = peak;
    setAccessibleDescription(QStringLiteral("%1 / %2").arg(litSegments(peak)).arg(kSegments));
    update();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int lit = litSegments(m_level);
    const double width = static_cast<double>(this->width()) / kSegments;
    const QColor unlit = palette().color(QPalette::Mid);
    for (int segment = 0; segment < kSegments; ++segment) {
        QColor colour = segment >= kClippingSegment ? kClipping
            : segment >= kWarningSegment            ? kWarning
                                                    : kGood;
        if (segment >= lit)
            colour = unlit;
        const QRectF box(segment * width + 1, 1, width - 2, height() - 2);
        painter.fillRect(box, colour);
    }
}
