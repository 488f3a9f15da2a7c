#include "windowaccount.h"

#include <pipirun/sipaccountfile.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <limits>

namespace pipirun {

namespace {

// The registrar's refusals of the user name and password themselves, the proxy's among them.
constexpr std::array kWrongCredentials = { 401, 403, 407 };

QSettings sipSettings()
{
    return QSettings(QStringLiteral("Pipirun"), QStringLiteral("sip"));
}

} // namespace

QString windowAccountName()
{
    return sipSettings().value(QStringLiteral("account")).toString();
}

std::optional<std::uint16_t> sipPortNumber(const QString &text)
{
    bool isNumber = false;
    const uint port = text.toUInt(&isNumber);
    if (!isNumber || port > std::numeric_limits<std::uint16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> windowPagerPort()
{
    const QVariant port = sipSettings().value(QStringLiteral("pagerPort"));
    return port.isValid() ? sipPortNumber(port.toString()) : std::optional<std::uint16_t>(0);
}

WindowAccountLoader::WindowAccountLoader(QWidget *window, SecretAccess secrets)
    : QObject(window)
    , window_(window)
    , secrets_(std::move(secrets))
{
    connect(&lookup_, &QFutureWatcher<SecretResult>::finished, this,
            &WindowAccountLoader::passwordLookedUp);
}

// A lookup still blocked in the Secret Service finishes on its worker, unheard.
WindowAccountLoader::~WindowAccountLoader() = default;

void WindowAccountLoader::load()
{
    if (loading_) {
        return;
    }
    loading_ = true;
    passwordFate_ = PasswordFate::Untouched;
    const QString name = windowAccountName();
    if (name.isEmpty()) {
        finishLater(std::nullopt, {});
        return;
    }
    try {
        account_ = sip::loadAccount(name.toStdString(), sip::PasswordPrompt::None);
    } catch (const sip::SipError &error) {
        finishLater(std::nullopt, QString::fromStdString(error.what()));
        return;
    }
    if (!account_.password.empty()) {
        finishLater(account_, {});
        return;
    }
    lookup_.setFuture(
        QtConcurrent::run([lookUp = secrets_.lookUp, address = account_.addressOfRecord()] {
            return lookUp(address);
        }));
}

void WindowAccountLoader::finishLater(const std::optional<sip::Account> &account,
                                      const QString &problem)
{
    QTimer::singleShot(0, this, [this, account, problem] {
        loading_ = false;
        emit finished(account, problem);
    });
}

void WindowAccountLoader::passwordLookedUp()
{
    const SecretResult stored = lookup_.result();
    if (stored.password) {
        account_.password = *stored.password;
        passwordFate_ = PasswordFate::ForgetIfRefused;
        finishLater(account_, {});
        return;
    }
    const std::string address = account_.addressOfRecord();
    bool given = false;
    const QString password = QInputDialog::getText(
        window_, QStringLiteral("パスワード"),
        QStringLiteral("%1 のパスワード:").arg(QString::fromStdString(address)),
        QLineEdit::Password, {}, &given);
    if (!given) {
        finishLater(std::nullopt, QStringLiteral("パスワードが入力されませんでした"));
        return;
    }
    account_.password = password.toStdString();
    passwordFate_ = PasswordFate::KeepIfTaken;
    finishLater(account_, {});
}

void WindowAccountLoader::registrationAnswered(int status)
{
    const std::string address = account_.addressOfRecord();
    const bool taken = status >= 200 && status < 300;
    if (passwordFate_ == PasswordFate::KeepIfTaken && taken) {
        passwordFate_ = PasswordFate::ForgetIfRefused;
        // Without a Secret Service it is asked for again next time, never written elsewhere.
        (void)QtConcurrent::run([store = secrets_.store, address, secret = account_.password] {
            store(address, secret);
        });
    } else if (passwordFate_ == PasswordFate::ForgetIfRefused
               && std::ranges::find(kWrongCredentials, status) != kWrongCredentials.end()) {
        passwordFate_ = PasswordFate::Untouched;
        (void)QtConcurrent::run([clear = secrets_.clear, address] { clear(address); });
    }
}

} // namespace pipirun
