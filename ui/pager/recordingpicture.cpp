/*
 * Draws a spectrogram as a scrolling picture with tone lines, heard digits, a time axis and a
 * colour scale around it. setRecording() turns the levels into an indexed image once, and
 * paintEvent() then draws the part in view. plotArea() is the geometry the rest shares: pointOf()
 * maps seconds and hertz to viewport pixels at the present scroll, and secondsAt() and hzAt() undo
 * it, so that the painting and the tooltip agree. The scroll range depends on duration, window
 * size and font, and is worked out again when one of them changes.
 */
#include "recordingpicture.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace pipirun {

namespace {

using pipirun::Spectrogram;
using pipirun::SpectrumAnalyser;

// The keypad's rows and columns (ITU-T Q.23).
constexpr std::array kRowTonesHz = { 697, 770, 852, 941 };
constexpr std::array kColumnTonesHz = { 1209, 1336, 1477, 1633 };

// The stops must rise from 0 to 1 without two alike, for colourAt() searches them upwards and
// divides by the gap between neighbours.
struct ColourStop
{
    double at; // 0 silent, 1 loud
    QColor colour;
};

// Dark to bright through violet, red and orange, so that loudness reads without a legend
// and in either palette.
constexpr std::array kColourStops = {
    ColourStop { 0.00, QColor(0, 0, 4) },       ColourStop { 0.25, QColor(87, 16, 110) },
    ColourStop { 0.50, QColor(188, 55, 84) },   ColourStop { 0.75, QColor(249, 142, 9) },
    ColourStop { 1.00, QColor(252, 255, 164) },
};

// Mixes the two stops around the share. 0.4 lies between 0.25 and 0.50, so f is 0.6 and the red is
// 87 + 0.6 × 101, rounded to 148.
QColor colourAt(double share)
{
    share = std::clamp(share, 0.0, 1.0);
    for (std::size_t i = 1; i < kColourStops.size(); ++i) {
        const ColourStop &low = kColourStops[i - 1];
        const ColourStop &high = kColourStops[i];
        if (share <= high.at) {
            const double f = (share - low.at) / (high.at - low.at);
            const auto mix
                = [f](int a, int b) { return static_cast<int>(std::lround(a + f * (b - a))); };
            return QColor(mix(low.colour.red(), high.colour.red()),
                          mix(low.colour.green(), high.colour.green()),
                          mix(low.colour.blue(), high.colour.blue()));
        }
    }
    return kColourStops.back().colour;
}

double levelDbOf(int level)
{
    return Spectrogram::kFloorDb + Spectrogram::kLevelStepDb * level;
}

// One colour for each value a byte can hold, so that no pixel of the indexed image lies outside
// the table. Levels at or below −90 dB share the darkest colour and those from −10 dB up the
// brightest; −50 dB falls on the middle stop.
QList<QRgb> levelColours()
{
    QList<QRgb> colours;
    for (int level = 0; level < 256; ++level) {
        colours.append(colourAt((levelDbOf(level) - RecordingPicture::kQuietDb)
                                / (RecordingPicture::kLoudDb - RecordingPicture::kQuietDb))
                           .rgb());
    }
    return colours;
}

// From one time label to the next: the first of these that leaves room for a label.
constexpr std::array kTimeStepsSeconds = { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0 };

QString timeLabel(double seconds, double step)
{
    if (seconds >= 60) {
        const auto whole = static_cast<long>(std::lround(seconds));
        return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    }
    return QString::number(seconds, 'f', step < 1 ? 1 : 0);
}

// plotArea() measures the top margin with this same font, so a change here moves the plot and the
// digits together.
QFont digitFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    font.setPointSizeF(base.pointSizeF() * 1.2);
    return font;
}

} // namespace

RecordingPicture::RecordingPicture(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAccessibleName(QStringLiteral("録音の図"));
    viewport()->setMouseTracking(true);
}

void RecordingPicture::setRecording(const Spectrogram &spectrogram,
                                    std::vector<pipirun::HeardDigit> digits)
{
    firstColumnSeconds_ = spectrogram.firstColumnSeconds;
    hopSeconds_ = spectrogram.hopSeconds;
    binHz_ = spectrogram.binHz;
    durationSeconds_ = spectrogram.durationSeconds;
    digits_ = std::move(digits);
    const int columns = spectrogram.columns();
    const int rows = spectrogram.rows;
    image_ = QImage(columns, rows, QImage::Format_Indexed8);
    image_.setColorTable(levelColours());
    for (int row = 0; row < rows; ++row) {
        uchar *line = image_.scanLine(rows - 1 - row);
        for (int column = 0; column < columns; ++column) {
            line[column] = spectrogram.levels[static_cast<std::size_t>(column) * rows + row];
        }
    }
    setAccessibleDescription(
        QStringLiteral("%1 秒、数字 %2 個").arg(durationSeconds_, 0, 'f', 1).arg(digits_.size()));
    updateScrollRange();
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

QSize RecordingPicture::sizeHint() const
{
    return { 720, 380 };
}

QSize RecordingPicture::minimumSizeHint() const
{
    return { 240, 240 };
}

// The margins must hold what the paint methods put there: two label columns and their gaps on the
// left, the colour bar and its labels on the right, the digits above and the times below. In a
// very small viewport the width or height can come out zero or negative, which paintEvent() checks
// for.
QRectF RecordingPicture::plotArea() const
{
    const QFontMetrics metrics = fontMetrics();
    const QFontMetrics digitMetrics(digitFont(font()));
    // Two staggered columns of row labels, for the rows lie close together.
    const int left = 2 * metrics.horizontalAdvance(QStringLiteral("1633")) + 16;
    const int right = metrics.horizontalAdvance(QStringLiteral("−100 dB")) + 24;
    const int top = digitMetrics.height() + 6;
    const int bottom = metrics.height() + 8;
    return QRectF(viewport()->rect()).adjusted(left, top, -right, -bottom);
}

// At scroll 100, a time of 2 s lies 2 × 200 − 100 = 300 pixels right of the plot's left edge; 0 Hz
// is at the bottom and kTopHz at the top. The point may lie outside the plot, so callers clip or
// skip it.
QPointF RecordingPicture::pointOf(double seconds, double hz) const
{
    const QRectF plot = plotArea();
    return { plot.left() + seconds * kPixelsPerSecond - horizontalScrollBar()->value(),
             plot.bottom() - hz / SpectrumAnalyser::kTopHz * plot.height() };
}

double RecordingPicture::secondsAt(double x) const
{
    return (x - plotArea().left() + horizontalScrollBar()->value()) / kPixelsPerSecond;
}

double RecordingPicture::hzAt(double y) const
{
    const QRectF plot = plotArea();
    return (plot.bottom() - y) / plot.height() * SpectrumAnalyser::kTopHz;
}

// Leaves a tenth of the plot's width before the time: with a plot 600 wide, 5 s scrolls to 1000 −
// 60 = 940. The scroll bar limits the value to its range, so near either end the time lands
// elsewhere in the view.
void RecordingPicture::showTime(double seconds)
{
    horizontalScrollBar()->setValue(
        static_cast<int>(seconds * kPixelsPerSecond - plotArea().width() / 10));
}

// The range is what does not fit: 10 s make 2000 pixels, so a plot 600 wide scrolls from 0 to
// 1400. A recording that fits gets an empty range, which hides the bar. The page is kept at 1 or
// more for a plot with no width, and a single step is a tenth of a second.
void RecordingPicture::updateScrollRange()
{
    const QRectF plot = plotArea();
    const int width = static_cast<int>(std::ceil(durationSeconds_ * kPixelsPerSecond));
    const int page = std::max(1, static_cast<int>(plot.width()));
    horizontalScrollBar()->setRange(0, std::max(0, width - page));
    horizontalScrollBar()->setPageStep(page);
    horizontalScrollBar()->setSingleStep(static_cast<int>(kPixelsPerSecond / 10));
}

void RecordingPicture::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void RecordingPicture::changeEvent(QEvent *event)
{
    // The font sets the margins and so the plot's width and the scroll range.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateScrollRange();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void RecordingPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRectF plot = plotArea();
    if (plot.width() <= 0 || plot.height() <= 0) {
        return;
    }
    painter.fillRect(plot, kColourStops.front().colour);
    painter.save();
    // The image is drawn in whole columns and may reach past the plot. The clip is lifted again
    // before the rest, which draws in the margins.
    painter.setClipRect(plot);
    paintSpectrum(painter, plot);
    painter.restore();
    paintToneMarks(painter, plot);
    paintDigits(painter, plot);
    paintTimeAxis(painter, plot);
    paintLegend(painter, plot);
}

void RecordingPicture::paintSpectrum(QPainter &painter, const QRectF &plot) const
{
    if (image_.isNull()) {
        return;
    }
    // Column c is centred on its time, row r on its frequency: only what is in view is drawn.
    const double imageStartSeconds = firstColumnSeconds_ - hopSeconds_ / 2;
    // Rounds outwards so that a column partly in view is still drawn. If the image starts at 0.015
    // s with a hop of 0.01 s, a left edge at 1 s gives 98.5 and so column 98. The clamp below
    // leaves nothing to draw when the view holds no columns.
    const double from = std::floor((secondsAt(plot.left()) - imageStartSeconds) / hopSeconds_);
    const double to = std::ceil((secondsAt(plot.right()) - imageStartSeconds) / hopSeconds_);
    const double first = std::clamp(from, 0.0, static_cast<double>(image_.width()));
    const double last = std::clamp(to, 0.0, static_cast<double>(image_.width()));
    if (last <= first) {
        return;
    }
    const double rowsShown = SpectrumAnalyser::kTopHz / binHz_;
    // Row r has its centre at height − 0.5 − r, so 0 Hz lies half a pixel above the image's lower
    // edge: in an image 65 high, at 64.5. Without that half the spectrum would sit off its tone
    // lines.
    const QRectF source(first, image_.height() - 0.5 - rowsShown, last - first, rowsShown);
    const double left = pointOf(imageStartSeconds + first * hopSeconds_, 0).x();
    const double right = pointOf(imageStartSeconds + last * hopSeconds_, 0).x();
    painter.drawImage(QRectF(left, plot.top(), right - left, plot.height()), image_, source);
}

void RecordingPicture::paintToneMarks(QPainter &painter, const QRectF &plot) const
{
    const QFontMetrics metrics = fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("1633"));
    QPen markPen(QColor(255, 255, 255, 120), 1, Qt::DashLine);
    const auto mark = [&](int hz, int column) {
        const double y = pointOf(0, hz).y();
        painter.setPen(markPen);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        // Outer and inner label columns, each with a tick to its line.
        const double labelRight = plot.left() - 6 - column * (labelWidth + 4);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawLine(QPointF(labelRight + 1, y), QPointF(plot.left(), y));
        painter.drawText(QRectF(labelRight - labelWidth, y - metrics.height() / 2.0, labelWidth,
                                metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(hz));
    };
    for (std::size_t i = 0; i < kRowTonesHz.size(); ++i) {
        // The row tones lie too close for one column of labels, so they alternate: 697 and 852
        // next to the plot, 770 and 941 further out.
        mark(kRowTonesHz[i], static_cast<int>(i % 2));
    }
    for (const int hz : kColumnTonesHz) {
        mark(hz, 0);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, 0, plot.left() - 6, plot.top()), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Hz"));
}

void RecordingPicture::paintDigits(QPainter &painter, const QRectF &plot) const
{
    const QFont font = digitFont(this->font());
    const QFontMetrics metrics(font);
    painter.setFont(font);
    QColor line = palette().color(QPalette::Highlight);
    line.setAlpha(200);
    // Where the next label may begin; this needs the digits in order of time. A label 12 pixels
    // wide for a digit at 100 moves it to 116, so a digit at 110 gets its tick but no label. As it
    // starts at the plot's edge, which digits of a crowd are labelled can change with the scroll.
    double freeFrom = plot.left();
    for (const pipirun::HeardDigit &heard : digits_) {
        const double x = pointOf(heard.startSeconds, 0).x();
        if (x < plot.left() || x > plot.right()) {
            continue;
        }
        painter.setPen(QPen(line, 2));
        painter.drawLine(QPointF(x, plot.top() - 4), QPointF(x, plot.top() + 8));
        // Digits keyed faster than their labels are wide keep the first of each crowd.
        const QString label(QLatin1Char(heard.digit));
        if (x < freeFrom) {
            continue;
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPointF(x + 2, plot.top() - 6 - metrics.descent()), label);
        freeFrom = x + 2 + metrics.horizontalAdvance(label) + 2;
    }
    // The time axis and the legend are painted next, and they measure with the widget's own font.
    painter.setFont(this->font());
}

void RecordingPicture::paintTimeAxis(QPainter &painter, const QRectF &plot) const
{
    const QFontMetrics metrics = fontMetrics();
    const double roomPixels = metrics.horizontalAdvance(QStringLiteral("00:00")) * 2.0;
    double step = kTimeStepsSeconds.back();
    // The steps rise, so the first wide enough is the finest. If the labels need 70 pixels, 0.1 s
    // and 0.2 s give 20 and 40, and 0.5 s with 100 is taken.
    for (const double candidate : kTimeStepsSeconds) {
        if (candidate * kPixelsPerSecond >= roomPixels) {
            step = candidate;
            break;
        }
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const double end = std::min(secondsAt(plot.right()), durationSeconds_);
    // Starts at a multiple of the step, so that the labels keep to the same times while scrolling:
    // from 3.2 s with a step of 0.5 s the first is 3.5 s. The small allowance keeps a last tick
    // that repeated adding has pushed just past the end.
    for (double at = std::ceil(secondsAt(plot.left()) / step) * step; at <= end + 1e-9;
         at += step) {
        const double x = pointOf(at, 0).x();
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
        painter.drawText(QRectF(x + 2, plot.bottom() + 2, roomPixels, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop, timeLabel(at, step));
    }
    painter.drawText(QRectF(0, plot.bottom() + 2, plot.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, QStringLiteral("秒"));
}

void RecordingPicture::paintLegend(QPainter &painter, const QRectF &plot) const
{
    const QRectF bar(plot.right() + 6, plot.top(), 8, plot.height());
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    for (const ColourStop &stop : kColourStops) {
        gradient.setColorAt(stop.at, stop.colour);
    }
    painter.fillRect(bar, gradient);
    const QFontMetrics metrics = fontMetrics();
    painter.setPen(palette().color(QPalette::WindowText));
    // The bar's foot is kQuietDb and its top kLoudDb, as in levelColours(), so the labels −10, −50
    // and −90 match the colours beside them.
    for (const double db : { kLoudDb, (kLoudDb + kQuietDb) / 2, kQuietDb }) {
        const double y = bar.bottom() - (db - kQuietDb) / (kLoudDb - kQuietDb) * bar.height();
        painter.drawText(QRectF(bar.right() + 3, y - metrics.height() / 2.0,
                                viewport()->width() - bar.right() - 3, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("%1 dB").arg(QString::number(db).replace(u'-', u'−')));
    }
}

// Takes the nearest column and row, since each is centred on its time or frequency: with bins 50
// Hz apart, 697 Hz gives 13.94 and so row 14. Empty outside the plot or past the data, which
// viewportEvent() takes as no tooltip.
QString RecordingPicture::levelAt(QPoint point) const
{
    if (image_.isNull() || !plotArea().contains(point)) {
        return {};
    }
    const double seconds = secondsAt(point.x());
    const double hz = hzAt(point.y());
    const int column = static_cast<int>(std::lround((seconds - firstColumnSeconds_) / hopSeconds_));
    const int row = static_cast<int>(std::lround(hz / binHz_));
    if (column < 0 || column >= image_.width() || row < 0 || row >= image_.height()) {
        return {};
    }
    const double db = levelDbOf(image_.pixelIndex(column, image_.height() - 1 - row));
    return QStringLiteral("%1 秒・%2 Hz・%3 dB")
        .arg(seconds, 0, 'f', 2)
        .arg(std::lround(hz))
        .arg(QString::number(std::lround(db)).replace(u'-', u'−'));
}

// Tooltip positions arrive here in the viewport's coordinates, the same ones plotArea() uses.
// Other events must go on to the base class, which passes painting and resizing to their handlers.
bool RecordingPicture::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = levelAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace pipirun
