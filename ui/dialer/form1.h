// The main window: number, message and digits, and the buttons that act on them.
// Form1, its controls (Command1, Text1, ...), frmAbout and Module1 keep their long-standing
// names, which the rest of the tree never copies.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QPlainTextEdit;

namespace Ui {
class Form1;
}

namespace pipirun {

class BackgroundDialer;
class SipCaller;
class WindowAccountLoader;
namespace sip {
struct Account;
}

class Form1 : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    bool isDialing() const;
    // For the program's end: hangs up a SIP call still going on and lets its agent shut down,
    // within a guard. Returns whether no call is left.
    bool hangUp();

signals:
    // Esc, "終わり" or the close box: the program ends at once.
    void endRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void convertMessage();
    void dialNumber();
    void sendDigits();
    void showDialResult(int result);
    void showCallResult(const QString &reason);
    void copyHeartMark();
    void copyTelephoneMark();
    void clearNumber();
    void clearMessage();
    void clearDigits();
    void showAbout();

private:
    void dial(const QString &text);
    void setDialButtonsEnabled(bool enabled);
    void callOverSip();
    void placeCall(const std::optional<pipirun::sip::Account> &account, const QString &problem);
    static void clearUndoably(QPlainTextEdit *box);

    std::unique_ptr<Ui::Form1> ui;
    BackgroundDialer *dialer_;
    QPointer<QWidget> focusToRestore_; // the dial button that had the focus
    QPointer<QWidget> focusHandedTo_;
    SipCaller *sipCaller_;
    pipirun::WindowAccountLoader *accountLoader_;
    // What the call now being set up sends, as it was when the button was clicked.
    std::string callNumber_;
    std::string callDigits_;
};

} // namespace pipirun
