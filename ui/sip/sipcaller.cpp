#include "sipcaller.h"

#include "sipmoduleloader.h"

#include <QMetaObject>

#include <memory>

namespace pipirun {

namespace {

constexpr char kHungUpReason[] = "hung up";
constexpr int kRegisteredStatus = 200; // SIP's OK

} // namespace

// The agent's shutdown grace bounds the wait.
SipCaller::~SipCaller()
{
    requestHangUp();
    if (call_.joinable()) {
        call_.join();
    }
}

void SipCaller::call(const pipirun::sip::Account &account, std::string target, std::string dial)
{
    if (isCalling()) {
        return;
    }
    if (call_.joinable()) {
        call_.join();
    }
    hangingUp_ = false;
    done_ = false;
    call_ = std::thread([this, account, target = std::move(target), dial = std::move(dial)] {
        run(account, target, dial);
    });
}

void SipCaller::run(const pipirun::sip::Account &account, const std::string &target,
                    const std::string &dial)
{
    QString reason;
    std::unique_ptr<pipirun::sipmodule::Agent> agent;
    try {
        agent = pipirun::sipModule().createAgent({});
        {
            const std::lock_guard lock(mutex_);
            agent_ = agent.get();
            // Asked before the agent was there: it refuses what follows.
            if (hangingUp_) {
                agent->hangUp(kHungUpReason);
            }
        }
        try {
            agent->registerAccount(account, std::chrono::seconds(10));
        } catch (const pipirun::sip::CallError &error) {
            announceRegistration(error.status);
            throw;
        }
        announceRegistration(kRegisteredStatus);
        agent->call({ .target = target, .dialString = dial });
    } catch (const pipirun::sip::SipError &error) {
        reason = QString::fromStdString(error.what());
    }
    {
        const std::lock_guard lock(mutex_);
        agent_ = nullptr;
    }
    // Unregisters and waits for its CANCEL or BYE to be answered, up to its grace.
    agent.reset();
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    QMetaObject::invokeMethod(
        this, [this, reason] { emit finished(reason); }, Qt::QueuedConnection);
}

void SipCaller::announceRegistration(int status)
{
    QMetaObject::invokeMethod(
        this, [this, status] { emit registrationAnswered(status); }, Qt::QueuedConnection);
}

void SipCaller::requestHangUp()
{
    const std::lock_guard lock(mutex_);
    hangingUp_ = true;
    if (agent_) {
        agent_->hangUp(kHungUpReason);
    }
}

bool SipCaller::hangUp(std::chrono::milliseconds guard)
{
    if (!call_.joinable()) {
        return true;
    }
    requestHangUp();
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, guard, [this] { return done_.load(); })) {
        return false;
    }
    lock.unlock();
    call_.join();
    return true;
}

} // namespace pipirun
