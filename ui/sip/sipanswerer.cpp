#include "sipanswerer.h"

#include <QMetaObject>

namespace {

constexpr std::chrono::seconds kRegistrationTimeout { 10 };
constexpr std::chrono::milliseconds kRegistrationLook { 100 };

} // namespace

SipAnswerer::SipAnswerer(QObject *parent)
    : QObject(parent)
{
    m_registrationWatch.setInterval(kRegistrationLook);
    connect(&m_registrationWatch, &QTimer::timeout, this, &SipAnswerer::checkRegistration);
}

SipAnswerer::~SipAnswerer() = default;

QString SipAnswerer::start(int port, const std::optional<pipirun::sip::Account> &account)
{
    try {
        pipirun::sip::AgentOptions options;
        options.port = static_cast<std::uint16_t>(port);
        m_agent = std::make_unique<pipirun::sip::SipAgent>(options);
        // The agent's thread hands each event over to this object's.
        pipirun::sip::AnswerHandlers handlers;
        handlers.onPage
            = [this](const pipirun::sip::IncomingCall &call, const pipirun::Page &page) {
                  QMetaObject::invokeMethod(
                      this,
                      [this, page, caller = QString::fromStdString(call.caller)] {
                          emit pageReceived(page, caller);
                      },
                      Qt::QueuedConnection);
              };
        handlers.onEnded
            = [this](const pipirun::sip::IncomingCall &call, const std::string &reason) {
                  QMetaObject::invokeMethod(
                      this,
                      [this, caller = QString::fromStdString(call.caller),
                       text = QString::fromStdString(reason)] { emit callEnded(caller, text); },
                      Qt::QueuedConnection);
              };
        m_agent->answerCalls(std::move(handlers));
        if (account) {
            m_agent->onRegistrationChanged([this](bool registered, const std::string &reason) {
                QMetaObject::invokeMethod(
                    this,
                    [this, registered, text = QString::fromStdString(reason)] {
                        if (registered)
                            emit registrationRestored();
                        else
                            emit registrationLost(text);
                    },
                    Qt::QueuedConnection);
            });
            m_account = account;
            m_registration = m_agent->beginRegistration(*account);
            m_registrationDeadline = std::chrono::steady_clock::now() + kRegistrationTimeout;
            m_registrationWatch.start();
        }
    } catch (const pipirun::sip::SipError &error) {
        m_agent.reset();
        return QString::fromStdString(error.what());
    }
    return {};
}

void SipAnswerer::checkRegistration()
{
    if (m_registration.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        m_registrationWatch.stop();
        try {
            m_registration.get();
        } catch (const pipirun::sip::SipError &error) {
            emit registrationFailed(QString::fromStdString(error.what()));
        }
        return;
    }
    if (std::chrono::steady_clock::now() < m_registrationDeadline)
        return;
    m_registrationWatch.stop();
    m_agent->abandonRegistration();
    emit registrationFailed(QStringLiteral("the registrar %1 did not answer within %2 s")
                                .arg(QString::fromStdString(m_account->registrar))
                                .arg(kRegistrationTimeout.count()));
}

QString SipAnswerer::address() const
{
    return m_agent ? QString::fromStdString(m_agent->localAddress()) : QString();
}
