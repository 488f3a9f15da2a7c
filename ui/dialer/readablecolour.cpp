#include "readablecolour.h"

#include <QEvent>
#include <QLabel>

#include <cmath>

namespace pipirun {

namespace {

constexpr double kReadableContrast = 4.5;
constexpr double kClearContrast = 7.0;
constexpr int kBlendSteps = 64;

// sRGB's relative luminance, as WCAG 2 defines it.
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
        + 0.0722 * linear(colour.blueF());
}

QColor blended(const QColor &from, const QColor &to, double share)
{
    const auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

double contrastRatio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor &wanted, const QColor &background)
{
    if (contrastRatio(wanted, background) >= kReadableContrast) {
        return wanted;
    }
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    const QColor extreme
        = contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
    for (int step = 1; step <= kBlendSteps; ++step) {
        const QColor candidate = blended(wanted, extreme, double(step) / kBlendSteps);
        if (contrastRatio(candidate, background) >= kClearContrast) {
            return candidate;
        }
    }
    return extreme;
}

LabelTextColour::LabelTextColour(QLabel *label, const QColor &wanted)
    : QObject(label)
    , label_(label)
    , wanted_(wanted)
{
    label->installEventFilter(this);
    apply();
}

void LabelTextColour::setWanted(const QColor &wanted)
{
    wanted_ = wanted;
    apply();
}

bool LabelTextColour::eventFilter(QObject *watched, QEvent *event)
{
    // Setting the colour below sends a palette change too; the second
    // apply finds nothing to change.
    if (event->type() == QEvent::PaletteChange) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void LabelTextColour::apply()
{
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText,
                     readableOn(wanted_, palette.color(label_->backgroundRole())));
    label_->setPalette(palette);
}

} // namespace pipirun
