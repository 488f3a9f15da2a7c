// The dialer's calls over SIP: one at a time, placed off the window's thread.
#pragma once

#include "sipmodule.h"

#include <pipirun/sip.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace pipirun {

class SipCaller : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SipCaller() override; // hangs up a call still going on and waits for its agent's end

    bool isCalling() const { return call_.joinable() && !done_; }

    // Registers with `account`, calls `target` and sends `dial`; does nothing while calling.
    void call(const pipirun::sip::Account &account, std::string target, std::string dial);

    // Hangs up the call going on (CANCEL while it rings, BYE once answered) and waits, up to
    // `guard`, for its agent to unregister and shut down. Returns whether the call is over.
    bool hangUp(std::chrono::milliseconds guard);

signals:
    // The registrar's first answer, before the call: its SIP status, 200 once registered,
    // 0 when none came.
    void registrationAnswered(int status);
    // An empty reason when the dial string went through.
    void finished(const QString &reason);

private:
    void run(const pipirun::sip::Account &account, const std::string &target,
             const std::string &dial);
    void requestHangUp();
    void announceRegistration(int status);

    std::thread call_;
    std::atomic<bool> done_ { true };
    // The call's agent while it lives, for hangUp() from the window's thread.
    std::mutex mutex_;
    std::condition_variable ended_;
    pipirun::sipmodule::Agent *agent_ = nullptr;
    bool hangingUp_ = false;
};

} // namespace pipirun
