// The dialer's calls over SIP: one at a time, placed off the window's thread.
#pragma once

#include <pipirun/sip.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <string>
#include <thread>

namespace pipirun {

class SipCaller : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SipCaller() override; // waits for a call still going on

    bool isCalling() const { return call_.joinable() && !done_; }

    // Registers with `account`, calls `target` and sends `dial`; does nothing while calling.
    void call(const pipirun::sip::Account &account, std::string target, std::string dial);

signals:
    // An empty reason when the dial string went through.
    void finished(const QString &reason);

private:
    std::thread call_;
    std::atomic<bool> done_ { true };
};

} // namespace pipirun
