// Text colours that are the forms' own on a light palette and still read on
// a dark one.
#pragma once

#include <QColor>
#include <QObject>

class QLabel;

namespace pipirun {

// WCAG 2's contrast ratio of two colours, from 1 to 21.
double contrastRatio(const QColor &first, const QColor &second);

// `wanted` where it reads on `background` (4.5 : 1, WCAG's figure for text);
// otherwise `wanted` moved towards white or black, whichever stands further
// off the background, until it reads clearly (7 : 1) or can go no further.
QColor readableOn(const QColor &wanted, const QColor &background);

// Keeps a label's text in a wanted colour, made readable on the label's
// background, through every change of palette.
class LabelTextColour : public QObject
{
    Q_OBJECT

public:
    LabelTextColour(QLabel *label, const QColor &wanted);

    void setWanted(const QColor &wanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QLabel *label_;
    QColor wanted_;
};

} // namespace pipirun
