// A line edit that reports a click, like a button does.
#pragma once

#include <QLineEdit>

namespace pipirun {

class ClickableLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace pipirun
