// The pager's display: the newest message large on a backlit liquid-crystal
// panel, the telephone number above it and the digits as they arrive below,
// marked 受信中 while they wait for the rest of their page.
// The panel keeps its own colours, so it reads the same on a light and a dark
// desktop.
#pragma once

#include <QString>
#include <QTime>
#include <QWidget>

class PagerDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit PagerDisplay(QWidget *parent = nullptr);

    QString message() const { return m_message; }
    QString number() const { return m_number; }
    QString digits() const { return m_digits; }
    bool digitsWaiting() const { return m_digitsWaiting; }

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

    QString m_message;
    QString m_number;
    QTime m_time;
    QString m_digits;
    bool m_digitsWaiting = false;
};
