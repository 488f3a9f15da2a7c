// The pager's calls over SIP: answers each with the agent of the SIP core and hands its
// pages to the window, on the window's thread.
#pragma once

#include "pagecollector.h"

#include <pipirun/sip.h>

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class SipAnswerer : public QObject
{
    Q_OBJECT

public:
    explicit SipAnswerer(QObject *parent = nullptr);
    ~SipAnswerer() override;

    // Starts answering on `port` (0: any), registered with `account` when given. Returns the
    // reason it could not start; empty when it did.
    QString start(int port, const std::optional<pipirun::sip::Account> &account);
    QString address() const; // where calls reach it, once started

signals:
    void pageReceived(const pipirun::Page &page, const QString &caller);
    void callEnded(const QString &caller, const QString &reason);

private:
    std::unique_ptr<pipirun::sip::SipAgent> m_agent;
};
