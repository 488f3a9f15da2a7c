#include "sipcaller.h"

#include "sipmoduleloader.h"

#include <QMetaObject>

namespace pipirun {

SipCaller::~SipCaller()
{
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
    done_ = false;
    call_ = std::thread([this, account, target = std::move(target), dial = std::move(dial)] {
        QString reason;
        try {
            const auto agent = pipirun::sipModule().createAgent({});
            agent->registerAccount(account, std::chrono::seconds(10));
            agent->call({ .target = target, .dialString = dial });
        } catch (const pipirun::sip::SipError &error) {
            reason = QString::fromStdString(error.what());
        }
        done_ = true;
        QMetaObject::invokeMethod(
            this, [this, reason] { emit finished(reason); }, Qt::QueuedConnection);
    });
}

} // namespace pipirun
