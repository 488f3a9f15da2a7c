// The SIP account the windows call and answer with: chosen by name in the settings (the
// account files of the command-line tools), its password from the Secret Service, asked for
// and kept there once a registrar has taken it.
#pragma once

#include "sipmoduleloader.h"

#include <pipirun/sip.h>

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace pipirun {

// The account file's name, or empty when the windows use no account.
QString windowAccountName();
// A SIP port as a user writes it, 0 (any free one) to 65535; nothing for anything else.
std::optional<std::uint16_t> sipPortNumber(const QString &text);
// Where the pager answers calls on a LAN without an account; 0 for none, nothing when the
// setting is not a port.
std::optional<std::uint16_t> windowPagerPort();

// The Secret Service's calls, which may block for as long as the service takes to answer.
struct SecretAccess
{
    std::function<SecretResult(const std::string &addressOfRecord)> lookUp
        = lookUpSipPasswordInModule;
    std::function<std::string(const std::string &addressOfRecord, const std::string &password)>
        store = storeSipPasswordInModule;
    std::function<std::string(const std::string &addressOfRecord)> clear = clearSipPasswordInModule;
};

// Loads the account named in the settings, with its password, without holding the window up:
// the Secret Service is asked on a worker thread, and when it holds no password the user is
// asked in a dialog over `window`.
class WindowAccountLoader : public QObject
{
    Q_OBJECT

public:
    explicit WindowAccountLoader(QWidget *window, SecretAccess secrets = {});
    ~WindowAccountLoader() override;

    // The answer comes as finished(), never from within this call; a load already under way
    // is left to finish.
    void load();
    bool isLoading() const { return loading_; }

    // The registrar's first answer to the account last loaded, its SIP status (0 when none
    // came): a typed password is kept once taken, and a kept one refused as the wrong
    // credentials is forgotten, so that a typo is asked for again rather than sent for good.
    void registrationAnswered(int status);

signals:
    // Nothing when no account is set up, or when it cannot be loaded (`problem` says why)
    // or the password is not given.
    void finished(const std::optional<pipirun::sip::Account> &account, const QString &problem);

private:
    // What a registrar's answer does to the password of the account last loaded.
    enum class PasswordFate { Untouched, KeepIfTaken, ForgetIfRefused };

    void finishLater(const std::optional<sip::Account> &account, const QString &problem);
    void passwordLookedUp();

    QPointer<QWidget> window_;
    SecretAccess secrets_;
    sip::Account account_;
    PasswordFate passwordFate_ = PasswordFate::Untouched;
    QFutureWatcher<SecretResult> lookup_;
    bool loading_ = false;
};

} // namespace pipirun
