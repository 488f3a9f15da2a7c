#include "sipanswerer.h"

#include <QMetaObject>

SipAnswerer::SipAnswerer(QObject *parent)
    : QObject(parent)
{
}

SipAnswerer::~SipAnswerer() = default;

QString SipAnswerer::start(int port, const std::optional<pipirun::sip::Account> &account)
{
    try {
        pipirun::sip::AgentOptions options;
        options.port = static_cast<std::uint16_t>(port);
        m_agent = std::make_unique<pipirun::sip::SipAgent>(options);
        if (account)
            m_agent->registerAccount(*account, std::chrono::seconds(10));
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
    } catch (const pipirun::sip::SipError &error) {
        m_agent.reset();
        return QString::fromStdString(error.what());
    }
    return {};
}

QString SipAnswerer::address() const
{
    return m_agent ? QString::fromStdString(m_agent->localAddress()) : QString();
}
