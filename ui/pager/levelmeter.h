// The input level as a row of lit segments on a decibel scale, so that the
// user sees that the capture device hears something, and whether loud enough:
// a mark where the receiver starts to hear keys, the loudest peak of the last
// moment held, red only for a level that clips.
#pragma once

#include "levelscale.h"

#include <QTimer>
#include <QWidget>

namespace pipirun {

class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    float level() const { return level_; }
    float heldPeak() const { return hold_.held(); }
    // How many segments `peak` lights.
    static int litSegments(float peak);

    QSize sizeHint() const override;

public slots:
    void setLevel(float peak); // 0..1

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(float peak);
    void describe();

    float level_ = 0.0f;
    pipirun::PeakHold hold_;
    // Lets the held peak go when no new level comes, as after listening stops.
    QTimer holdEnd_;
};

} // namespace pipirun
