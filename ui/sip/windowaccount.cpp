#include "windowaccount.h"

#include <pipirun/sipaccountfile.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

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

WindowAccountLoader::WindowAccountLoader(QWidget *window, SecretAccess secrets)
    : QObject(window)
    , m_window(window)
    , m_secrets(std::move(secrets))
{
    connect(&m_lookup, &QFutureWatcher<SecretResult>::finished, this,
            &WindowAccountLoader::passwordLookedUp);
}

// A lookup still blocked in the Secret Service finishes on its worker, unheard.
WindowAccountLoader::~WindowAccountLoader() = default;

void WindowAccountLoader::load()
{
    if (m_loading)
        return;
    m_loading = true;
    const QString name = windowAccountName();
    if (name.isEmpty()) {
        finishLater(std::nullopt, {});
        return;
    }
    try {
        m_account = sip::loadAccount(name.toStdString(), sip::PasswordPrompt::None);
    } catch (const sip::SipError &error) {
        finishLater(std::nullopt, QString::fromStdString(error.what()));
        return;
    }
    if (!m_account.password.empty()) {
        finishLater(m_account, {});
        return;
    }
    m_lookup.setFuture(
        QtConcurrent::run([lookUp = m_secrets.lookUp, address = m_account.addressOfRecord()] {
            return lookUp(address);
        }));
}

void WindowAccountLoader::finishLater(const std::optional<sip::Account> &account,
                                      const QString &problem)
{
    QTimer::singleShot(0, this, [this, account, problem] {
        m_loading = false;
        emit finished(account, problem);
    });
}

void WindowAccountLoader::passwordLookedUp()
{
    const SecretResult stored = m_lookup.result();
    if (stored.password) {
        m_account.password = *stored.password;
        finishLater(m_account, {});
        return;
    }
    const std::string address = m_account.addressOfRecord();
    bool given = false;
    const QString password = QInputDialog::getText(
        m_window, QStringLiteral("パスワード"),
        QStringLiteral("%1 のパスワード:").arg(QString::fromStdString(address)),
        QLineEdit::Password, {}, &given);
    if (!given) {
        finishLater(std::nullopt, QStringLiteral("パスワードが入力されませんでした"));
        return;
    }
    m_account.password = password.toStdString();
    // Without a Secret Service it is asked for again next time, never written elsewhere.
    (void)QtConcurrent::run([store = m_secrets.store, address, secret = m_account.password] {
        store(address, secret);
    });
    finishLater(m_account, {});
}

} // namespace pipirun
