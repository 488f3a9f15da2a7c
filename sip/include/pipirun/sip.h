// Calls over SIP on libre: registration, calls placed with a dial string as touch tones, and
// calls answered as a pager. No windowing code.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pipirun/decoder.h>
#include <pipirun/sipcodec.h>

#include <pipirun/paging/pagecollector.h>

namespace pipirun::sip {

struct SipError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A call or a registration refused or lost; status is the SIP response's code, 0 when none
// came (a time-out, a transport error).
struct CallError : SipError
{
    CallError(const std::string &reason, int status)
        : SipError(reason)
        , status(status)
    {
    }
    int status;
};

enum class Transport { Udp, Tcp, Tls };

// How a dial string is sent: Offered sends events when the peer's SDP offers
// telephone-event, tones in the audio otherwise.
enum class ToneMode { Offered, Events, InBand, Both };

struct Account
{
    std::string registrar; // host[:port]; also the outbound proxy of calls
    std::string user;
    std::string domain; // of the address of record; the registrar's host when empty
    std::string password;
    Transport transport = Transport::Udp;
    std::chrono::seconds expires { 600 };
    // Over TLS, the certificates trusted for the registrar's: the system's when empty. The
    // registrar's certificate must name its host (or address), as a browser checks.
    std::string caFile = {};

    std::string addressOfRecord() const; // sip:user@domain
};

struct AgentOptions
{
    std::string address; // local address; empty for the default route's, else 127.0.0.1
    std::uint16_t port = 0; // SIP, UDP and TCP; 0 for any free port
    std::vector<Codec> codecs { Codec::Pcmu, Codec::Pcma, Codec::G722 }; // in offer order
    std::chrono::milliseconds mediaTimeout { std::chrono::seconds(10) }; // RTP that stops
    std::chrono::milliseconds callLimit { std::chrono::minutes(10) }; // an answered call's
};

struct CallRequest
{
    std::string target; // "sip:…", or a number called through the account
    std::string dialString; // as the tone library plays it: digits, * # and @ $ % waits
    ToneMode mode = ToneMode::Offered;
    std::chrono::milliseconds answerTimeout { std::chrono::seconds(30) };
};

struct CallReport
{
    Codec codec = Codec::Pcmu;
    bool sentEvents = false;
    bool sentInBand = false;
    std::chrono::microseconds setupTime {}; // INVITE sent to 200 OK received
    std::string peer; // the URI called
};

struct IncomingCall
{
    std::uint64_t id = 0; // one per call, in the order they came
    std::string caller; // From: its display name, if any, and address
    Codec codec = Codec::Pcmu;
};

// Called on the agent's thread; they must not block, nor call the agent.
struct AnswerHandlers
{
    std::function<void(const IncomingCall &)> onAnswered;
    std::function<void(const IncomingCall &, char digit, bool fromEvent)> onDigit;
    std::function<void(const IncomingCall &, const Page &)> onPage;
    // The call is over: hung up at a page's end, by the caller, or for the reason given.
    // Pages heard by then have been delivered, a page cut short included.
    std::function<void(const IncomingCall &, const std::string &reason)> onEnded;
};

// One SIP user agent on a thread of its own; at most one in a process (libre's loop is).
// Every member may be called from any thread but the handlers'.
class SipAgent
{
public:
    // Throws SipError when the address cannot be bound or another agent runs.
    explicit SipAgent(AgentOptions options = {});
    ~SipAgent(); // hangs up, unregisters and joins
    SipAgent(const SipAgent &) = delete;
    SipAgent &operator=(const SipAgent &) = delete;

    // "127.0.0.1:5060": where calls reach this agent.
    std::string localAddress() const;

    // Registers, waits for the registrar's first answer and keeps the registration fresh.
    // Throws CallError for a refusal (a wrong password: 401 or 403) or no answer in time.
    void registerAccount(const Account &account, std::chrono::milliseconds timeout);
    // The same without waiting, for a caller that must not block (a window): the future
    // holds the first answer, a CallError for a refusal. Abandoning stops the attempt.
    std::future<void> beginRegistration(const Account &account);
    void abandonRegistration();
    // Whether the registration still holds (a refresh can fail later).
    bool registered() const;
    // Called on the agent's thread, without blocking nor calling the agent, each time a
    // refresh loses the registration (with the reason) or wins it back. The agent retries
    // a lost registration on its own, waiting longer after each failure.
    void
    onRegistrationChanged(std::function<void(bool registered, const std::string &reason)> handler);

    // Answers every call from now on, each collecting its own pages.
    void answerCalls(AnswerHandlers handlers, DecodeOptions pageOptions = {});

    // Places a call, sends the dial string once answered and hangs up. Blocks until done.
    // Throws CallError with the reason: refused (486, 404, 488...), no answer in time, hung
    // up by the peer before the end.
    CallReport call(const CallRequest &request);

    // For a program told to stop: hangs up the calls placed here (CANCEL while ringing, BYE
    // once answered) and gives up a registration still awaiting its first answer. call() and
    // registerAccount() throw CallError with `reason`, now and from then on.
    void hangUp(const std::string &reason);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pipirun::sip
