// The input level as a row of lit segments, so that the user sees that the
// capture device hears something.
#pragma once

#include <QWidget>

class LevelMeter : public QWidget
{
    Q_OBJECT

public:
    explicit LevelMeter(QWidget *parent = nullptr);

    float level() const { return m_level; }
    // How many segments `peak` lights, on a decibel scale.
    static int litSegments(float peak);

    QSize sizeHint() const override;

public slots:
    void setLevel(float peak); // 0..1

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_level = 0.0f;
};
