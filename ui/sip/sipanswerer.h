// The pager's calls over SIP: answers each with the agent of the SIP core and hands its
// pages to the window, on the window's thread.
#pragma once

#include "sipmodule.h"

#include <pipirun/paging/pagecollector.h>

#include <pipirun/sip.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace pipirun {

class SipAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit SipAnswerer(QObject *parent = nullptr);
    ~SipAnswerer() override;

    // Starts answering on `port` (0: any) and, with `account`, registering, which the window
    // never waits for: a refusal or no answer comes as registrationFailed(). Returns the
    // reason it could not start; empty when it did.
    QString start(int port, const std::optional<pipirun::sip::Account> &account);
    QString address() const; // where calls reach it, once started

signals:
    void pageReceived(const pipirun::Page &page, const QString &caller);
    void callEnded(const QString &caller, const QString &reason);
    void registrationFailed(const QString &reason);
    // The registrar's first answer: its SIP status, 200 once registered, 0 when none came.
    void registrationAnswered(int status);
    // After the first registration: a refresh lost it (it is tried again) or won it back.
    void registrationLost(const QString &reason);
    void registrationRestored();

private:
    void checkRegistration();

    std::unique_ptr<pipirun::sipmodule::Agent> agent_;
    std::optional<pipirun::sip::Account> account_;
    std::future<void> registration_;
    std::chrono::steady_clock::time_point registrationDeadline_;
    QTimer registrationWatch_;
};

} // namespace pipirun
