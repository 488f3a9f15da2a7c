#include "sipanswerer.h"

#include "sipmoduleloader.h"

#include <QMetaObject>

namespace pipirun {

namespace {

constexpr std::chrono::seconds kRegistrationTimeout { 10 };
constexpr std::chrono::milliseconds kRegistrationLook { 100 };
constexpr int kRegisteredStatus = 200; // SIP's OK

} // namespace

SipAnswerer::SipAnswerer(QObject *parent)
    : QObject(parent)
{
    registrationWatch_.setInterval(kRegistrationLook);
    connect(&registrationWatch_, &QTimer::timeout, this, &SipAnswerer::checkRegistration);
}

SipAnswerer::~SipAnswerer() = default;

QString SipAnswerer::start(int port, const std::optional<pipirun::sip::Account> &account)
{
    try {
        pipirun::sip::AgentOptions options;
        options.port = static_cast<std::uint16_t>(port);
        agent_ = pipirun::sipModule().createAgent(options);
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
        agent_->answerCalls(std::move(handlers));
        if (account) {
            agent_->onRegistrationChanged([this](bool registered, const std::string &reason) {
                QMetaObject::invokeMethod(
                    this,
                    [this, registered, text = QString::fromStdString(reason)] {
                        if (registered) {
                            emit registrationRestored();
                        } else {
                            emit registrationLost(text);
                        }
                    },
                    Qt::QueuedConnection);
            });
            account_ = account;
            registration_ = agent_->beginRegistration(*account);
            registrationDeadline_ = std::chrono::steady_clock::now() + kRegistrationTimeout;
            registrationWatch_.start();
        }
    } catch (const pipirun::sip::SipError &error) {
        agent_.reset();
        return QString::fromStdString(error.what());
    }
    return {};
}

void SipAnswerer::checkRegistration()
{
    if (registration_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        registrationWatch_.stop();
        try {
            registration_.get();
            emit registrationAnswered(kRegisteredStatus);
        } catch (const pipirun::sip::CallError &error) {
            emit registrationAnswered(error.status);
            emit registrationFailed(QString::fromStdString(error.what()));
        } catch (const pipirun::sip::SipError &error) {
            emit registrationFailed(QString::fromStdString(error.what()));
        }
        return;
    }
    if (std::chrono::steady_clock::now() < registrationDeadline_) {
        return;
    }
    registrationWatch_.stop();
    agent_->abandonRegistration();
    emit registrationAnswered(0);
    emit registrationFailed(QStringLiteral("the registrar %1 did not answer within %2 s")
                                .arg(QString::fromStdString(account_->registrar))
                                .arg(kRegistrationTimeout.count()));
}

QString SipAnswerer::address() const
{
    return agent_ ? QString::fromStdString(agent_->localAddress()) : QString();
}

} // namespace pipirun
