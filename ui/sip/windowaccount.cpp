#include "windowaccount.h"

#include "secretstore.h"

#include <pipirun/sipaccountfile.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>

namespace pipirun {

namespace {

QSettings sipSettings()
{
    return QSettings(QStringLiteral("Pipirun"), QStringLiteral("sip"));
}

} // namespace

QString windowAccountName()
{
    return sipSettings().value(QStringLiteral("account")).toString();
}

int windowPagerPort()
{
    return sipSettings().value(QStringLiteral("pagerPort"), 0).toInt();
}

std::optional<sip::Account> loadWindowAccount(QWidget *parent, QString *problem)
{
    const QString name = windowAccountName();
    if (name.isEmpty())
        return std::nullopt;
    sip::Account account;
    try {
        account = sip::loadAccount(name.toStdString(), sip::PasswordPrompt::None);
    } catch (const sip::SipError &error) {
        *problem = QString::fromStdString(error.what());
        return std::nullopt;
    }
    if (!account.password.empty())
        return account;
    const std::string address = account.addressOfRecord();
    const SecretResult stored = lookUpSipPassword(address);
    if (stored.password) {
        account.password = *stored.password;
        return account;
    }
    bool given = false;
    const QString password = QInputDialog::getText(
        parent, QStringLiteral("パスワード"),
        QStringLiteral("%1 のパスワード:").arg(QString::fromStdString(address)),
        QLineEdit::Password, {}, &given);
    if (!given) {
        *problem = QStringLiteral("パスワードが入力されませんでした");
        return std::nullopt;
    }
    account.password = password.toStdString();
    // Without a Secret Service it is asked for again next time, never written elsewhere.
    storeSipPassword(address, account.password);
    return account;
}

} // namespace pipirun
