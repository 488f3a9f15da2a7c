// The SIP stack and the Secret Service as the windows see them: a module of their own,
// loaded when a call is placed or answered, so that a window with no account set up never
// maps libre, OpenSSL, spandsp or libsecret. Built with the windows; no windowing code.
#pragma once

#include "secretstore.h"

#include <pipirun/sip.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace pipirun::sipmodule {

// What the windows use of sip::SipAgent, which the module wraps.
class Agent
{
public:
    virtual ~Agent() = default;

    virtual std::string localAddress() const = 0;
    virtual void registerAccount(const sip::Account &account, std::chrono::milliseconds timeout)
        = 0;
    virtual std::future<void> beginRegistration(const sip::Account &account) = 0;
    virtual void abandonRegistration() = 0;
    virtual void
    onRegistrationChanged(std::function<void(bool registered, const std::string &reason)> handler)
        = 0;
    virtual void answerCalls(sip::AnswerHandlers handlers) = 0;
    virtual sip::CallReport call(const sip::CallRequest &request) = 0;
    virtual void hangUp(const std::string &reason) = 0;
};

// Raised whenever the classes above change, for a module of another build to be refused
// rather than called wrongly.
inline constexpr int kInterfaceVersion = 3;

struct Entries
{
    int interfaceVersion;
    // Throws sip::SipError as sip::SipAgent's constructor does.
    std::unique_ptr<Agent> (*createAgent)(const sip::AgentOptions &options);
    SecretResult (*lookUpPassword)(const std::string &addressOfRecord);
    std::string (*storePassword)(const std::string &addressOfRecord, const std::string &password);
    std::string (*clearPassword)(const std::string &addressOfRecord);
};

inline constexpr char kModuleFile[] = "pipirun-sip.so";
inline constexpr char kEntriesSymbol[] = "pipirun_sip_module_entries";

} // namespace pipirun::sipmodule
