#include "levelmeter.h"

#include <QPainter>

#include <cmath>

namespace pipirun {

namespace {

// 2.5 dB each.
constexpr int kSegments = 24;
constexpr int kMarkWidth = 2;
constexpr QColor kTooQuiet(0xe8, 0xb0, 0x20);
constexpr QColor kEnough(0x3c, 0xb0, 0x43);
constexpr QColor kClipping(0xd6, 0x26, 0x2b);

using pipirun::LevelScale;
using pipirun::LevelZone;

// The whole bar in the colour of what the receiver makes of the level: exact, where a
// segment (2.5 dB) would blur the mark.
QColor zoneColour(float peak)
{
    switch (LevelScale::zone(peak)) {
    case LevelZone::TooQuiet:
        return kTooQuiet;
    case LevelZone::Enough:
        return kEnough;
    case LevelZone::Clipping:
        return kClipping;
    }
    return kEnough;
}

} // namespace

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    holdEnd_.setSingleShot(true);
    connect(&holdEnd_, &QTimer::timeout, this, [this] { follow(level_); });
    describe();
}

QSize LevelMeter::sizeHint() const
{
    return { 200, 12 };
}

int LevelMeter::litSegments(float peak)
{
    return static_cast<int>(std::lround(LevelScale::share(peak) * kSegments));
}

void LevelMeter::setLevel(float peak)
{
    if (peak == level_ && peak == hold_.held()) {
        return;
    }
    level_ = peak;
    follow(peak);
}

void LevelMeter::follow(float peak)
{
    const float held = hold_.update(peak, pipirun::PeakHold::Clock::now());
    if (held > peak) {
        holdEnd_.start(pipirun::PeakHold::kHoldTime);
    }
    describe();
    update();
}

void LevelMeter::describe()
{
    if (!(level_ > 0.0f)) {
        setAccessibleDescription(QStringLiteral("無音"));
        return;
    }
    static const QString kZoneTexts[] = {
        QStringLiteral("%1 dBFS、小さすぎて受信できません"),
        QStringLiteral("%1 dBFS、受信できる大きさです"),
        QStringLiteral("%1 dBFS、音が割れています"),
    };
    const QString &text = kZoneTexts[static_cast<int>(LevelScale::zone(level_))];
    setAccessibleDescription(text.arg(std::lround(LevelScale::dbfs(level_))));
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int lit = litSegments(level_);
    const int held = litSegments(hold_.held()) - 1;
    const double width = static_cast<double>(this->width()) / kSegments;
    const QColor unlit = palette().color(QPalette::Mid);
    for (int segment = 0; segment < kSegments; ++segment) {
        const QColor colour = segment < lit ? zoneColour(level_)
            : segment == held               ? zoneColour(hold_.held())
                                            : unlit;
        painter.fillRect(QRectF(segment * width + 1, 1, width - 2, height() - 2), colour);
    }
    const double mark = LevelScale::shareOfDbfs(LevelScale::enoughDbfs()) * this->width();
    painter.fillRect(QRectF(mark - kMarkWidth / 2.0, 0, kMarkWidth, height()),
                     palette().color(QPalette::WindowText));
}

} // namespace pipirun
