// A small square button that shows a cross, drawn in the palette's button
// text colour so that it reads on any theme.
#pragma once

#include <QPushButton>

namespace pipirun {

class ClearButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pipirun
