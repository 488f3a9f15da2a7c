// The pager's display: the newest message large on a backlit liquid-crystal
// panel, the telephone number above it and the digits as they arrive below,
// marked 受信中 while they wait for the rest of their page.
// The panel keeps its own colours, so it reads the same on a light and a dark
// desktop.
#pragma once

#include <QString>
#include <QTime>
#include <QWidget>

namespace pipirun {

class PagerDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit PagerDisplay(QWidget *parent = nullptr);

    QString message() const { return message_; }
    QString number() const { return number_; }
    QString digits() const { return digits_; }
    bool digitsWaiting() const { return digitsWaiting_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void showMessage(const QString &message, const QString &number, const QTime &time);
    // The digits of the page shown.
    void showDigits(const QString &digits);
    // Digits heard that are not yet a page.
    void showWaitingDigits(const QString &digits);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleText();
    QFont fittingFont(const QString &text, const QRect &area) const;

    QString message_;
    QString number_;
    QTime time_;
    QString digits_;
    bool digitsWaiting_ = false;
};

} // namespace pipirun
