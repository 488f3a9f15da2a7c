// A recording's spectrum over time with the eight touch-tone frequencies marked across it and
// each digit heard written above its tone, so that a missing, quiet or drowned tone shows.
// Scrolls sideways through a long recording; the axes stay.
#pragma once

#include <pipirun/receiver.h>
#include <pipirun/spectrogram.h>

#include <QAbstractScrollArea>
#include <QImage>

#include <vector>

namespace pipirun {

class RecordingPicture : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // The levels from silent to loud in the colours.
    static constexpr double kQuietDb = -90;
    static constexpr double kLoudDb = -10;
    static constexpr double kPixelsPerSecond = 200;

    explicit RecordingPicture(QWidget *parent = nullptr);

    void setRecording(const pipirun::Spectrogram &spectrogram,
                      std::vector<pipirun::HeardDigit> digits);
    const std::vector<pipirun::HeardDigit> &digits() const { return digits_; }
    double durationSeconds() const { return durationSeconds_; }

    // Where a time and a frequency are drawn in the viewport, at the present scroll.
    QPointF pointOf(double seconds, double hz) const;
    // The first digit heard at or after `seconds` comes to the left of the view.
    void showTime(double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    QRectF plotArea() const;
    double secondsAt(double x) const;
    double hzAt(double y) const;
    void updateScrollRange();
    void paintSpectrum(QPainter &painter, const QRectF &plot) const;
    void paintToneMarks(QPainter &painter, const QRectF &plot) const;
    void paintDigits(QPainter &painter, const QRectF &plot) const;
    void paintTimeAxis(QPainter &painter, const QRectF &plot) const;
    void paintLegend(QPainter &painter, const QRectF &plot) const;
    QString levelAt(QPoint point) const;

    // A pixel a column and a row, the highest frequency at the top; its colours are the levels'.
    QImage image_;
    double firstColumnSeconds_ = 0;
    double hopSeconds_ = pipirun::SpectrumAnalyser::kHopSeconds;
    double binHz_ = 1;
    double durationSeconds_ = 0;
    std::vector<pipirun::HeardDigit> digits_;
};

} // namespace pipirun
