#include <pipirun/sip.h>

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <list>
#include <optional>
#include <thread>
#include <utility>

#include <pipirun/receiver.h>

#include "dialplan.h"
#include "libre.h"
#include "peertext.h"
#include "sdpformats.h"
#include "telephoneevent.h"
#include "voicecodec.h"

namespace pipirun::sip {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kPacketTime { 20 };
constexpr std::uint32_t kPacketsPerSecond = 1000 / kPacketTime.count();
// A stalled loop catches up by this many packets at most, not in one burst.
constexpr int kMaxCatchUpPackets = 5;
// RFC 4733 section 2.5.1.4: the final packet of an event is sent three times.
constexpr int kEndPacketRepeats = 3;
constexpr int kEventVolume = 10;
constexpr std::uint16_t kRtpPortMin = 16384;
constexpr std::uint16_t kRtpPortMax = 32767;
constexpr milliseconds kMediaCheckInterval { 250 };
// Silence after the last tone before hanging up, so the last packets arrive first.
constexpr milliseconds kTailTime { 200 };
constexpr milliseconds kShutdownGrace { 1000 };
constexpr char kContactUser[] = "pipirun";
// libre's elliptic-curve certificate fails on OpenSSL 3; RSA's works.
constexpr std::size_t kSelfSignedKeyBits = 2048;
constexpr char kUserAgent[] = "Pipirun";

// SIP's reasons, put plainly.
struct StatusReason
{
    int status;
    const char *reason;
};
constexpr std::array<StatusReason, 9> kStatusReasons = { {
    { 401, "wrong user name or password" },
    { 403, "wrong user name or password, or not allowed" },
    { 404, "no such number or user" },
    { 407, "wrong user name or password for the proxy" },
    { 408, "no answer from the other end" },
    { 480, "not reachable now" },
    { 486, "busy" },
    { 488, "no codec in common" },
    { 603, "declined" },
} };

std::string plain(const pl &text)
{
    return text.p ? std::string(text.p, text.l) : std::string();
}

std::string describeStatus(const sip_msg *msg)
{
    // The peer's own words, which reach the user's terminal.
    const std::string text = std::to_string(msg->scode) + " " + shown(plain(msg->reason));
    for (const StatusReason &entry : kStatusReasons) {
        if (entry.status == msg->scode) {
            return std::string(entry.reason) + " (" + text + ")";
        }
    }
    return text;
}

// The expiry a registrar granted where libre did not see it. libre takes the grant only from
// a Contact that is ours verbatim; one rewritten on the way (by a NAT) leaves it at what was
// asked. Then the only Contact's own expiry tells it, or the Expires header.
std::optional<std::uint32_t> unseenGrant(const sip_msg *msg, std::uint32_t asked,
                                         std::uint32_t takenByLibre)
{
    if (takenByLibre != asked) {
        return std::nullopt;
    }
    if (sip_msg_hdr_count(msg, SIP_HDR_CONTACT) == 1) {
        sip_addr contact {};
        pl expires {};
        if (sip_addr_decode(&contact, &sip_msg_hdr(msg, SIP_HDR_CONTACT)->val) == 0
            && msg_param_decode(&contact.params, "expires", &expires) == 0) {
            return pl_u32(&expires);
        }
    }
    if (pl_isset(&msg->expires)) {
        return pl_u32(&msg->expires);
    }
    return std::nullopt;
}

std::string errorText(int error)
{
    return std::strerror(error);
}

std::uint64_t millisecondsOf(milliseconds duration)
{
    return std::uint64_t(std::max<milliseconds::rep>(duration.count(), 0));
}

std::string secondsText(milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", double(duration.count()) / 1000);
    return text;
}

std::atomic<bool> agentRunning { false };

const char *transportParameter(Transport transport)
{
    switch (transport) {
    case Transport::Udp:
        return "";
    case Transport::Tcp:
        return ";transport=tcp";
    case Transport::Tls:
        return ";transport=tls";
    }
    return "";
}

// "host:port", "[v6]:port" or a bare host: the host.
std::string hostOf(const std::string &registrar)
{
    if (registrar.starts_with('[')) {
        return registrar.substr(1, registrar.find(']') - 1);
    }
    return registrar.substr(0, registrar.rfind(':'));
}

std::string openSslError()
{
    char text[256] = "unknown error";
    if (const unsigned long error = ERR_get_error()) {
        ERR_error_string_n(error, text, sizeof text);
    }
    ERR_clear_error();
    return text;
}

} // namespace

class SipAgent::Impl
{
public:
    explicit Impl(AgentOptions options);
    ~Impl();

    // Runs `task` on the loop's thread and waits for its result.
    template<typename Task> auto run(Task task) -> decltype(task());
    void post(std::function<void()> task);

    std::string localAddress;
    std::atomic<bool> isRegistered { false };

    void startRegistration(const Account &account, std::shared_ptr<std::promise<void>> firstAnswer);
    void stopRegistration();
    void startAnswering(AnswerHandlers handlers, DecodeOptions pageOptions);
    void startCall(const CallRequest &request, std::shared_ptr<std::promise<CallReport>> done);
    void hangUp(const std::string &reason);

    std::function<void(bool registered, const std::string &reason)> registrationChanged;

private:
    class Call;
    friend class Call;

    void loop(std::promise<void> &started);
    void setUp();
    void addTlsTransport(const Account &account);
    void shutDown();
    void reap(Call *call);
    sdp_session *newSdpSession(const std::vector<Codec> &codecs, std::uint16_t rtpPort,
                               sdp_media **media)
    {
        return newAudioSession(localIp_, codecs, rtpPort, kPacketTime, media);
    }

    static void onQueued(int id, void *data, void *arg);
    static void onIncoming(const sip_msg *msg, void *arg);
    // A registration's tie to the agent. libre holds it for the registration and frees it with
    // it, which after our mem_deref is once its unregistering REGISTER is answered.
    struct RegistrationLink
    {
        Impl *agent;
        std::uint32_t expires; // asked for
        std::uint32_t successorExpires; // registered for once this registration is gone
    };
    int registerFor(std::uint32_t expires);
    void dropRegistration();
    void keepWithinGrant(RegistrationLink *link, const sip_msg *msg);

    static void onRegisterResponse(int error, const sip_msg *msg, void *arg);
    static int onRegistrationAuthenticate(char **user, char **password, const char *realm,
                                          void *arg);
    static void onRegistrationLinkGone(void *arg);
    static int onAuthenticate(char **user, char **password, const char *realm, void *arg);
    static void onExit(void *arg);
    static void onReap(void *arg);
    static void onShutdownGraceOver(void *arg);

    AgentOptions options_;
    std::thread thread_;

    // Owned by the loop's thread.
    struct ::sip *sip_ = nullptr;
    sipsess_sock *sessionSocket_ = nullptr;
    dnsc *dns_ = nullptr;
    mqueue *queue_ = nullptr;
    sipreg *registration_ = nullptr;
    RegistrationLink *registrationLink_ = nullptr; // registration_'s
    RegistrationLink *replaced_ = nullptr; // of one given up, its successor yet to come
    struct tls *tls_ = nullptr;
    sa localIp_ {};
    std::optional<Account> account_;
    std::shared_ptr<std::promise<void>> registrationAnswer_;
    std::optional<AnswerHandlers> answerHandlers_;
    DecodeOptions pageOptions_;
    std::list<std::unique_ptr<Call>> calls_;
    std::vector<Call *> finished_;
    tmr reapTimer_ {};
    tmr graceTimer_ {};
    std::uint64_t nextCallId_ = 1;
    bool shuttingDown_ = false;
    std::optional<std::string> hungUp_; // why, once told to hang up
};

// One call on the loop's thread, placed or answered: its SIP session, its RTP socket and
// the samples and events it sends and hears.
class SipAgent::Impl::Call
{
public:
    Call(Impl &agent, bool outgoing)
        : agent_(agent)
        , outgoing_(outgoing)
    {
        tmr_init(&packetTimer_);
        tmr_init(&mediaTimer_);
        tmr_init(&deadlineTimer_);
    }
    ~Call()
    {
        tmr_cancel(&packetTimer_);
        tmr_cancel(&mediaTimer_);
        tmr_cancel(&deadlineTimer_);
        mem_deref(session_);
        mem_deref(rtp_);
        mem_deref(sdp_);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    // Outgoing: sends the INVITE. Returns an error code of libre's.
    int place(const CallRequest &request, std::shared_ptr<std::promise<CallReport>> done);
    // Incoming: answers the INVITE, or refuses it with the reason.
    void answer(const sip_msg *msg);
    // Ends the call for `reason`, a hang-up of ours; peerGone when the other end has gone.
    void end(const std::string &reason);
    bool outgoing() const { return outgoing_; }

private:
    int openMedia();
    bool takeRemoteSdp(const sip_msg *msg, bool offer);
    void startMedia();
    void sendPackets();
    void sendPacket(std::uint64_t index);
    void sendEvents(std::uint64_t index);
    void sendRtp(bool marker, int payloadType, std::uint32_t timestamp,
                 std::span<const std::uint8_t> payload);
    void heardDigit(char digit, bool fromEvent);
    void failOutgoing(const std::string &reason, int status);
    bool dialDelivered() const;

    static void onPacketTimer(void *arg);
    static void onMediaTimer(void *arg);
    static void onDeadline(void *arg);
    static int onOffer(mbuf **description, const sip_msg *msg, void *arg);
    static int onAnswer(const sip_msg *msg, void *arg);
    static void onEstablished(const sip_msg *msg, void *arg);
    static void onClose(int error, const sip_msg *msg, void *arg);
    static void onRtp(const sa *source, const rtp_header *header, mbuf *packet, void *arg);

    Impl &agent_;
    bool outgoing_;
    bool ended_ = false;
    sipsess *session_ = nullptr;
    sdp_session *sdp_ = nullptr;
    sdp_media *media_ = nullptr;
    struct rtp_sock *rtp_ = nullptr;
    sa remoteRtp_ {};
    std::optional<MediaChoice> choice_;
    std::optional<VoiceCodec> codec_;
    tmr packetTimer_ {};
    tmr mediaTimer_ {};
    tmr deadlineTimer_ {};

    // Sending: `audio_` at the codec's rate from the start of media, then silence.
    std::vector<std::int16_t> audio_;
    std::vector<PlannedEvent> events_;
    bool sendEvents_ = false;
    bool sendInBand_ = false;
    std::uint64_t mediaStart_ = 0; // in libre's milliseconds
    std::uint64_t packetsSent_ = 0;
    std::uint32_t firstTimestamp_ = 0;
    std::vector<std::uint8_t> payload_;

    // Placing.
    CallRequest request_;
    std::shared_ptr<std::promise<CallReport>> done_;
    CallReport report_;
    Clock::time_point inviteSent_;

    // Answering.
    IncomingCall info_;
    std::unique_ptr<DtmfReceiver> receiver_;
    std::unique_ptr<PageCollector> pages_;
    EventDigitTracker eventDigits_;
    bool heardEvents_ = false;
    bool inReceiver_ = false;
    bool pagesClosed_ = false;
    std::uint64_t lastRtp_ = 0;
    std::vector<float> decoded_;
};

// The loop.

SipAgent::Impl::Impl(AgentOptions options)
    : options_(std::move(options))
{
    if (agentRunning.exchange(true)) {
        throw SipError("a SIP agent is already running in this process");
    }
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    thread_ = std::thread([this, &started] { loop(started); });
    try {
        ready.get();
    } catch (...) {
        thread_.join();
        agentRunning = false;
        throw;
    }
}

SipAgent::Impl::~Impl()
{
    post([this] { shutDown(); });
    thread_.join();
    agentRunning = false;
}

void SipAgent::Impl::loop(std::promise<void> &started)
{
    if (const int error = libre_init()) {
        started.set_exception(
            std::make_exception_ptr(SipError("cannot start libre: " + errorText(error))));
        return;
    }
    tmr_init(&reapTimer_);
    tmr_init(&graceTimer_);
    try {
        setUp();
    } catch (...) {
        mem_deref(sessionSocket_);
        mem_deref(sip_);
        mem_deref(dns_);
        mem_deref(queue_);
        libre_close();
        started.set_exception(std::current_exception());
        return;
    }
    started.set_value();
    re_main(nullptr);
    tmr_cancel(&reapTimer_);
    tmr_cancel(&graceTimer_);
    calls_.clear();
    sessionSocket_ = static_cast<sipsess_sock *>(mem_deref(sessionSocket_));
    sip_ = static_cast<struct ::sip *>(mem_deref(sip_));
    tls_ = static_cast<struct tls *>(mem_deref(tls_));
    dns_ = static_cast<dnsc *>(mem_deref(dns_));
    queue_ = static_cast<mqueue *>(mem_deref(queue_));
    libre_close();
}

void SipAgent::Impl::setUp()
{
    if (options_.address.empty()) {
        if (net_default_source_addr_get(AF_INET, &localIp_) != 0 || sa_is_any(&localIp_)) {
            sa_set_str(&localIp_, "127.0.0.1", 0);
        }
    } else if (sa_set_str(&localIp_, options_.address.c_str(), 0) != 0) {
        throw SipError("\"" + options_.address + "\" is not an IP address");
    }
    std::array<sa, 4> servers {};
    std::uint32_t serverCount = servers.size();
    std::array<char, 64> domain {};
    if (dns_srv_get(domain.data(), domain.size(), servers.data(), &serverCount) != 0) {
        serverCount = 0;
    }
    if (int error = dnsc_alloc(&dns_, nullptr, servers.data(), serverCount)) {
        throw SipError("cannot set up DNS: " + errorText(error));
    }
    if (int error = mqueue_alloc(&queue_, onQueued, this)) {
        throw SipError("cannot set up the command queue: " + errorText(error));
    }
    if (int error = sip_alloc(&sip_, dns_, 32, 32, 32, kUserAgent, onExit, this)) {
        throw SipError("cannot set up SIP: " + errorText(error));
    }
    sa address = localIp_;
    sa_set_port(&address, options_.port);
    for (const sip_transp transport : { SIP_TRANSP_UDP, SIP_TRANSP_TCP }) {
        if (int error = sip_transp_add(sip_, transport, &address)) {
            char text[64];
            re_snprintf(text, sizeof text, "%J", &address);
            throw SipError(std::string("cannot listen for SIP on ") + text + " ("
                           + sip_transp_name(transport) + "): " + errorText(error));
        }
        if (options_.port == 0 && transport == SIP_TRANSP_UDP) {
            sip_transp_laddr(sip_, &address, SIP_TRANSP_UDP, nullptr);
        }
    }
    if (int error = sipsess_listen(&sessionSocket_, sip_, 32, onIncoming, this)) {
        throw SipError("cannot take calls: " + errorText(error));
    }
    char text[64];
    re_snprintf(text, sizeof text, "%J", &address);
    localAddress = text;
}

void SipAgent::Impl::onQueued(int, void *data, void *)
{
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()> *>(data));
    (*task)();
}

void SipAgent::Impl::post(std::function<void()> task)
{
    auto *queued = new std::function<void()>(std::move(task));
    if (int error = mqueue_push(queue_, 0, queued)) {
        delete queued;
        throw SipError("the SIP agent has stopped: " + errorText(error));
    }
}

template<typename Task> auto SipAgent::Impl::run(Task task) -> decltype(task())
{
    using Result = decltype(task());
    auto result = std::make_shared<std::promise<Result>>();
    std::future<Result> future = result->get_future();
    post([task = std::move(task), result]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                task();
                result->set_value();
            } else {
                result->set_value(task());
            }
        } catch (...) {
            result->set_exception(std::current_exception());
        }
    });
    return future.get();
}

void SipAgent::Impl::shutDown()
{
    shuttingDown_ = true;
    for (const std::unique_ptr<Call> &call : calls_) {
        call->end("the agent stopped");
    }
    dropRegistration();
    isRegistered = false;
    sip_close(sip_, false);
    tmr_start(&graceTimer_, millisecondsOf(kShutdownGrace), onShutdownGraceOver, this);
}

void SipAgent::Impl::onExit(void *)
{
    re_cancel();
}

void SipAgent::Impl::onShutdownGraceOver(void *arg)
{
    // What is still unanswered (a registrar that never answers) is given up.
    sip_close(static_cast<Impl *>(arg)->sip_, true);
    re_cancel();
}

void SipAgent::Impl::reap(Call *call)
{
    finished_.push_back(call);
    tmr_start(&reapTimer_, 0, onReap, this);
}

void SipAgent::Impl::onReap(void *arg)
{
    auto *self = static_cast<Impl *>(arg);
    for (Call *call : std::exchange(self->finished_, {})) {
        self->calls_.remove_if(
            [call](const std::unique_ptr<Call> &held) { return held.get() == call; });
    }
}

// Registration.

// libre's TLS takes any certificate; here the registrar's must be signed by one trusted
// (the account's CA file, else the system's) and name the registrar's host or address.
// One TLS account an agent: the first one's checks stay.
void SipAgent::Impl::addTlsTransport(const Account &account)
{
    if (tls_) {
        return;
    }
    if (int error = tls_alloc(&tls_, TLS_METHOD_SSLV23, nullptr, nullptr)) {
        throw SipError("cannot set up TLS: " + errorText(error));
    }
    SSL_CTX *context = tls_openssl_context(tls_);
    const bool trusted = account.caFile.empty()
        ? SSL_CTX_set_default_verify_paths(context) == 1
        : SSL_CTX_load_verify_locations(context, account.caFile.c_str(), nullptr) == 1;
    if (!trusted) {
        const std::string reason = openSslError();
        tls_ = static_cast<struct tls *>(mem_deref(tls_));
        throw SipError("cannot read the trusted certificates"
                       + (account.caFile.empty() ? std::string() : " in " + account.caFile) + ": "
                       + reason);
    }
    // Calls relayed to us may come on a connection of the registrar's own, to which we answer
    // as a TLS server: with a certificate of our own making, which only such a registrar
    // takes. A client certificate is asked for but not needed.
    if (int error = tls_set_selfsigned_rsa(tls_, kContactUser, kSelfSignedKeyBits)) {
        tls_ = static_cast<struct tls *>(mem_deref(tls_));
        throw SipError("cannot make a certificate for TLS: " + errorText(error));
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM *check = SSL_CTX_get0_param(context);
    const std::string host = hostOf(account.registrar);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) != 1) {
        ERR_clear_error();
        // Without the name to check, any certificate of a trusted authority would pass.
        if (X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size()) != 1) {
            const std::string reason = openSslError();
            tls_ = static_cast<struct tls *>(mem_deref(tls_));
            throw SipError("cannot check the registrar's name \"" + host + "\": " + reason);
        }
    }
    sa address = localIp_;
    sa_set_port(&address, 0);
    if (int error = sip_transp_add(sip_, SIP_TRANSP_TLS, &address, tls_)) {
        tls_ = static_cast<struct tls *>(mem_deref(tls_));
        throw SipError("cannot set up SIP over TLS: " + errorText(error));
    }
}

void SipAgent::Impl::startRegistration(const Account &account,
                                       std::shared_ptr<std::promise<void>> firstAnswer)
{
    dropRegistration();
    isRegistered = false;
    if (hungUp_) {
        firstAnswer->set_exception(std::make_exception_ptr(CallError(*hungUp_, 0)));
        return;
    }
    account_ = account;
    registrationAnswer_ = std::move(firstAnswer);
    if (account.transport == Transport::Tls) {
        try {
            addTlsTransport(account);
        } catch (const SipError &error) {
            std::exchange(registrationAnswer_, nullptr)
                ->set_exception(std::make_exception_ptr(CallError(error.what(), 0)));
            return;
        }
    }
    if (const int error = registerFor(std::uint32_t(account.expires.count()))) {
        std::exchange(registrationAnswer_, nullptr)
            ->set_exception(std::make_exception_ptr(
                CallError("cannot register at sip:" + account.registrar
                              + transportParameter(account.transport) + ": " + errorText(error),
                          0)));
    }
}

int SipAgent::Impl::registerFor(std::uint32_t expires)
{
    auto *link = static_cast<RegistrationLink *>(
        mem_zalloc(sizeof(RegistrationLink), onRegistrationLinkGone));
    if (!link) {
        return ENOMEM;
    }
    *link = { .agent = this, .expires = expires, .successorExpires = 0 };
    const std::string registrar
        = "sip:" + account_->registrar + transportParameter(account_->transport);
    const std::string aor = account_->addressOfRecord();
    const int error = sipreg_register(&registration_, sip_, registrar.c_str(), aor.c_str(), nullptr,
                                      aor.c_str(), expires, account_->user.c_str(), nullptr, 0, 0,
                                      onRegistrationAuthenticate, link, true, onRegisterResponse,
                                      link, nullptr, nullptr);
    registrationLink_ = error ? nullptr : link;
    mem_deref(link); // the registration's now
    return error;
}

// Gone at once, or once the registrar has answered its removal.
void SipAgent::Impl::dropRegistration()
{
    replaced_ = nullptr;
    registrationLink_ = nullptr;
    registration_ = static_cast<sipreg *>(mem_deref(registration_));
}

// A registrar that grants less than asked, where libre cannot see it, would have the binding
// lapse long before libre's refresh: the registration is made again for the grant, libre's
// refresh margin with it. The old one's removal of the binding must reach the registrar first,
// so its successor starts only once libre has let the old one go.
void SipAgent::Impl::keepWithinGrant(RegistrationLink *link, const sip_msg *msg)
{
    if (link != registrationLink_) {
        return;
    }
    const std::optional<std::uint32_t> granted
        = unseenGrant(msg, link->expires, sipreg_proxy_expires(registration_));
    if (!granted || *granted == 0 || *granted >= link->expires) {
        return;
    }
    sipreg *old = std::exchange(registration_, nullptr);
    registrationLink_ = nullptr;
    link->successorExpires = *granted;
    replaced_ = link;
    mem_deref(old);
}

void SipAgent::Impl::onRegistrationLinkGone(void *arg)
{
    auto *link = static_cast<RegistrationLink *>(arg);
    Impl *self = link->agent;
    if (link != self->replaced_) {
        return;
    }
    self->replaced_ = nullptr;
    if (self->shuttingDown_ || !self->account_) {
        return;
    }
    if (const int error = self->registerFor(link->successorExpires)) {
        self->isRegistered = false;
        if (self->registrationChanged) {
            self->registrationChanged(false, "cannot register again: " + errorText(error));
        }
    }
}

int SipAgent::Impl::onRegistrationAuthenticate(char **user, char **password, const char *realm,
                                               void *arg)
{
    return onAuthenticate(user, password, realm, static_cast<RegistrationLink *>(arg)->agent);
}

int SipAgent::Impl::onAuthenticate(char **user, char **password, const char *, void *arg)
{
    auto *self = static_cast<Impl *>(arg);
    if (!self->account_) {
        return EAUTH;
    }
    int error = str_dup(user, self->account_->user.c_str());
    error |= str_dup(password, self->account_->password.c_str());
    return error;
}

void SipAgent::Impl::onRegisterResponse(int error, const sip_msg *msg, void *arg)
{
    auto *link = static_cast<RegistrationLink *>(arg);
    Impl *self = link->agent;
    if (!error && msg && msg->scode < 200) {
        return;
    }
    const bool ok = !error && msg && msg->scode < 300;
    if (ok) {
        self->keepWithinGrant(link, msg);
    }
    const bool wasRegistered = self->isRegistered.exchange(ok);
    std::string reason = ok ? std::string() : error ? errorText(error) : describeStatus(msg);
    // libre tells a failed handshake, a certificate refused among them, by no more than this.
    if (error == EPROTO && self->account_ && self->account_->transport == Transport::Tls) {
        reason = "the TLS handshake failed: is the registrar's certificate signed by an authority "
                 "trusted (ca-file) and made out to "
            + hostOf(self->account_->registrar) + "? (" + reason + ")";
    }
    if (!self->registrationAnswer_) {
        // A refresh; libre tries a failed one again by itself.
        if (ok != wasRegistered && self->registrationChanged) {
            self->registrationChanged(ok, reason);
        }
        return;
    }
    auto answer = std::exchange(self->registrationAnswer_, nullptr);
    if (ok) {
        answer->set_value();
        return;
    }
    answer->set_exception(std::make_exception_ptr(
        CallError("the registrar refused: " + reason, error ? 0 : msg->scode)));
    self->dropRegistration();
}

void SipAgent::Impl::stopRegistration()
{
    dropRegistration();
    registrationAnswer_ = nullptr;
    account_.reset();
    isRegistered = false;
}

// Answering.

void SipAgent::Impl::startAnswering(AnswerHandlers handlers, DecodeOptions pageOptions)
{
    answerHandlers_ = std::move(handlers);
    pageOptions_ = pageOptions;
}

void SipAgent::Impl::onIncoming(const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Impl *>(arg);
    if (!self->answerHandlers_ || self->shuttingDown_) {
        sip_treply(nullptr, self->sip_, msg, 480, "Temporarily Unavailable");
        return;
    }
    auto call = std::make_unique<Call>(*self, false);
    Call *answered = call.get();
    self->calls_.push_back(std::move(call));
    answered->answer(msg);
}

void SipAgent::Impl::Call::answer(const sip_msg *msg)
{
    info_.id = agent_.nextCallId_++;
    const std::string name = plain(msg->from.dname);
    const std::string address = plain(msg->from.auri);
    info_.caller = shown(name.empty() ? address : name + " <" + address + ">");

    const auto refuse = [this, msg](std::uint16_t status, const char *reason) {
        sip_treply(nullptr, agent_.sip_, msg, status, reason);
        ended_ = true;
        agent_.reap(this);
    };
    if (!msg->mb || mbuf_get_left(msg->mb) == 0) {
        // Without an offer there is nothing to choose a codec from.
        refuse(488, "Not Acceptable Here");
        return;
    }
    if (openMedia() != 0) {
        refuse(500, "Server Internal Error");
        return;
    }
    if (!takeRemoteSdp(msg, true)) {
        refuse(488, "Not Acceptable Here");
        return;
    }
    // The answer names the one codec chosen, in the offer's numbering.
    mem_deref(sdp_);
    sdp_ = agent_.newSdpSession({ choice_->codec }, sa_port(rtp_local(rtp_)), &media_);
    mbuf *description = nullptr;
    if (!sdp_ || sdp_decode(sdp_, msg->mb, true) != 0
        || sdp_encode(&description, sdp_, false) != 0) {
        mem_deref(description);
        refuse(488, "Not Acceptable Here");
        return;
    }
    codec_.emplace(choice_->codec);
    info_.codec = choice_->codec;
    try {
        receiver_ = std::make_unique<DtmfReceiver>(codec_->info().sampleRateHz,
                                                   [this](const HeardDigit &heard) {
                                                       if (!heardEvents_) {
                                                           heardDigit(heard.digit, false);
                                                       }
                                                   });
    } catch (const ReceiverError &) {
        mem_deref(description);
        refuse(500, "Server Internal Error");
        return;
    }
    pages_ = std::make_unique<PageCollector>(agent_.pageOptions_);
    const int error
        = sipsess_accept(&session_, agent_.sessionSocket_, msg, 200, "OK", kContactUser,
                         "application/sdp", description, nullptr, nullptr, false, onOffer, onAnswer,
                         onEstablished, nullptr, nullptr, onClose, this, "%s", "");
    mem_deref(description);
    if (error) {
        refuse(500, "Server Internal Error");
        return;
    }
    audio_ = acceptanceTone(codec_->info().sampleRateHz);
    sendInBand_ = true;
    startMedia();
    tmr_start(&deadlineTimer_, millisecondsOf(agent_.options_.callLimit), onDeadline, this);
    if (agent_.answerHandlers_->onAnswered) {
        agent_.answerHandlers_->onAnswered(info_);
    }
}

void SipAgent::Impl::Call::heardDigit(char digit, bool fromEvent)
{
    if (pagesClosed_) {
        return;
    }
    const AnswerHandlers &handlers = *agent_.answerHandlers_;
    if (handlers.onDigit) {
        handlers.onDigit(info_, digit, fromEvent);
    }
    const std::vector<Page> pages = pages_->push(digit);
    for (const Page &page : pages) {
        if (handlers.onPage) {
            handlers.onPage(info_, page);
        }
    }
    if (!pages.empty() && !ended_) {
        end("page received");
    }
}

void SipAgent::Impl::hangUp(const std::string &reason)
{
    hungUp_ = reason;
    if (registrationAnswer_) {
        std::exchange(registrationAnswer_, nullptr)
            ->set_exception(std::make_exception_ptr(CallError(reason, 0)));
        stopRegistration();
    }
    for (const std::unique_ptr<Call> &call : calls_) {
        if (call->outgoing()) {
            call->end(reason);
        }
    }
}

// Placing.

void SipAgent::Impl::startCall(const CallRequest &request,
                               std::shared_ptr<std::promise<CallReport>> done)
{
    if (hungUp_) {
        done->set_exception(std::make_exception_ptr(CallError(*hungUp_, 0)));
        return;
    }
    auto call = std::make_unique<Call>(*this, true);
    Call *placed = call.get();
    calls_.push_back(std::move(call));
    if (int error = placed->place(request, done)) {
        done->set_exception(std::make_exception_ptr(
            CallError("cannot call " + request.target + ": " + errorText(error), 0)));
        reap(placed);
    }
}

int SipAgent::Impl::Call::place(const CallRequest &request,
                                std::shared_ptr<std::promise<CallReport>> done)
{
    request_ = request;
    ended_ = true; // until the INVITE is out
    std::string target = request.target;
    std::vector<std::string> route;
    std::string from = std::string("sip:") + kContactUser + "@" + agent_.localAddress;
    const Account *account = agent_.account_ ? &*agent_.account_ : nullptr;
    if (account) {
        from = account->addressOfRecord();
        route.push_back("sip:" + account->registrar + ";lr"
                        + transportParameter(account->transport));
        if (!target.starts_with("sip:")) {
            target = "sip:" + target + from.substr(from.find('@'));
        }
    }
    if (!target.starts_with("sip:")) {
        done->set_exception(std::make_exception_ptr(CallError(
            "a number is called through an account; give a sip: address to call without one", 0)));
        agent_.reap(this);
        return 0;
    }
    report_.peer = target;
    if (int error = openMedia()) {
        return error;
    }
    sdp_ = agent_.newSdpSession(agent_.options_.codecs, sa_port(rtp_local(rtp_)), &media_);
    if (!sdp_) {
        return ENOMEM;
    }
    mbuf *offer = nullptr;
    if (int error = sdp_encode(&offer, sdp_, true)) {
        return error;
    }
    const char *routes[1] = { route.empty() ? nullptr : route.front().c_str() };
    inviteSent_ = Clock::now();
    const int error = sipsess_connect(
        &session_, agent_.sessionSocket_, target.c_str(), nullptr, from.c_str(), kContactUser,
        route.empty() ? nullptr : routes, route.empty() ? 0 : 1, "application/sdp", offer,
        account ? onAuthenticate : nullptr, &agent_, false, onOffer, onAnswer, nullptr,
        onEstablished, nullptr, nullptr, onClose, this, "%s", "");
    mem_deref(offer);
    if (error) {
        return error;
    }
    done_ = std::move(done);
    ended_ = false;
    tmr_start(&deadlineTimer_, millisecondsOf(request.answerTimeout), onDeadline, this);
    return 0;
}

void SipAgent::Impl::Call::failOutgoing(const std::string &reason, int status)
{
    if (done_) {
        std::exchange(done_, nullptr)
            ->set_exception(std::make_exception_ptr(CallError(reason, status)));
    }
}

bool SipAgent::Impl::Call::dialDelivered() const
{
    // The pager hangs up as soon as it hears the last "#", while it is still sounding.
    if (events_.empty()) {
        return packetsSent_ * kPacketTime.count() * codec_->info().sampleRateHz / 1000
            >= audio_.size();
    }
    const auto lastStart = std::chrono::duration_cast<milliseconds>(events_.back().start);
    return milliseconds(packetsSent_ * kPacketTime.count()) > lastStart;
}

// Media.

int SipAgent::Impl::Call::openMedia()
{
    return rtp_listen(&rtp_, IPPROTO_UDP, &agent_.localIp_, kRtpPortMin, kRtpPortMax, false, onRtp,
                      nullptr, this);
}

bool SipAgent::Impl::Call::takeRemoteSdp(const sip_msg *msg, bool offer)
{
    if (!sdp_) {
        sdp_ = agent_.newSdpSession(agent_.options_.codecs, sa_port(rtp_local(rtp_)), &media_);
    }
    if (!sdp_ || sdp_decode(sdp_, msg->mb, offer) != 0) {
        return false;
    }
    std::vector<SdpFormat> remote;
    const list *formats = sdp_media_format_lst(media_, false);
    for (const le *entry = list_head(formats); entry; entry = entry->next) {
        const auto *format = static_cast<const sdp_format *>(entry->data);
        remote.push_back(
            { format->name ? std::string_view(format->name) : std::string_view(), format->pt });
    }
    std::optional<MediaChoice> choice = chooseMedia(remote, agent_.options_.codecs);
    if (!choice || !sa_isset(sdp_media_raddr(media_), SA_ALL)) {
        return false;
    }
    choice_ = choice;
    remoteRtp_ = *sdp_media_raddr(media_);
    return true;
}

void SipAgent::Impl::Call::startMedia()
{
    mediaStart_ = tmr_jiffies();
    lastRtp_ = mediaStart_;
    firstTimestamp_ = rand_u32();
    tmr_start(&packetTimer_, 0, onPacketTimer, this);
    if (!outgoing_) {
        tmr_start(&mediaTimer_, millisecondsOf(kMediaCheckInterval), onMediaTimer, this);
    }
}

void SipAgent::Impl::Call::onPacketTimer(void *arg)
{
    auto *self = static_cast<Call *>(arg);
    self->sendPackets();
}

void SipAgent::Impl::Call::sendPackets()
{
    if (ended_) {
        return;
    }
    const std::uint64_t due = (tmr_jiffies() - mediaStart_) / kPacketTime.count() + 1;
    for (int sent = 0; packetsSent_ < due && sent < kMaxCatchUpPackets && !ended_; ++sent) {
        sendPacket(packetsSent_++);
    }
    if (ended_) {
        return;
    }
    if (outgoing_) {
        const std::size_t perPacket = codec_->info().sampleRateHz / kPacketsPerSecond;
        const std::uint64_t tail = millisecondsOf(kTailTime) / kPacketTime.count();
        if (packetsSent_ * perPacket >= audio_.size() + tail * perPacket) {
            report_.sentEvents = sendEvents_;
            report_.sentInBand = sendInBand_;
            done_->set_value(report_);
            done_ = nullptr;
            end("dial string sent");
            return;
        }
    }
    const std::uint64_t next = mediaStart_ + packetsSent_ * kPacketTime.count();
    const std::uint64_t now = tmr_jiffies();
    tmr_start(&packetTimer_, next > now ? next - now : 0, onPacketTimer, this);
}

void SipAgent::Impl::Call::sendPacket(std::uint64_t index)
{
    const CodecInfo &info = codec_->info();
    const std::size_t perPacket = info.sampleRateHz / kPacketsPerSecond;
    const std::uint32_t timestamp
        = firstTimestamp_ + std::uint32_t(index * info.rtpClockHz / kPacketsPerSecond);
    std::vector<std::int16_t> samples(perPacket);
    const std::size_t first = index * perPacket;
    if (sendInBand_ && first < audio_.size()) {
        const std::size_t count = std::min(perPacket, audio_.size() - first);
        std::copy_n(audio_.begin() + first, count, samples.begin());
    }
    codec_->encode(samples, payload_);
    sendRtp(index == 0, choice_->audioPayloadType, timestamp, payload_);
    if (sendEvents_) {
        sendEvents(index);
    }
}

void SipAgent::Impl::Call::sendEvents(std::uint64_t index)
{
    const int payloadType = choice_->eventPayloadType.value_or(kOfferedEventPayloadType);
    const std::uint32_t clockPerPacket = TELEV_SRATE / kPacketsPerSecond;
    const auto packetOf = [](std::chrono::microseconds at) {
        const auto packet = std::chrono::duration_cast<std::chrono::microseconds>(kPacketTime);
        return std::uint64_t((at.count() + packet.count() - 1) / packet.count());
    };
    for (const PlannedEvent &event : events_) {
        const std::uint64_t first = packetOf(event.start);
        const std::uint64_t last = std::max(packetOf(event.start + event.length), first + 1);
        if (index < first || index > last) {
            continue;
        }
        const std::uint32_t timestamp = firstTimestamp_ + std::uint32_t(first * clockPerPacket);
        EventPayload payload {
            .event = *digitEvent(event.digit),
            .end = index == last,
            .volume = kEventVolume,
            .duration = std::uint16_t((std::min(index, last) - first + (index == last ? 0 : 1))
                                      * clockPerPacket),
        };
        std::array<std::uint8_t, kEventPayloadBytes> bytes;
        encodeEventPayload(payload, bytes);
        for (int repeat = 0; repeat < (payload.end ? kEndPacketRepeats : 1); ++repeat) {
            sendRtp(index == first, payloadType, timestamp, bytes);
        }
    }
}

void SipAgent::Impl::Call::sendRtp(bool marker, int payloadType, std::uint32_t timestamp,
                                   std::span<const std::uint8_t> payload)
{
    mbuf *packet = mbuf_alloc(RTP_HEADER_SIZE + payload.size());
    if (!packet) {
        return;
    }
    packet->pos = packet->end = RTP_HEADER_SIZE;
    mbuf_write_mem(packet, payload.data(), payload.size());
    packet->pos = RTP_HEADER_SIZE;
    // A lost packet is lost: the receiver copes, as on any network.
    rtp_send(rtp_, &remoteRtp_, false, marker, std::uint8_t(payloadType), timestamp, packet);
    mem_deref(packet);
}

void SipAgent::Impl::Call::onRtp(const sa *, const rtp_header *header, mbuf *packet, void *arg)
{
    auto *self = static_cast<Call *>(arg);
    if (self->ended_ || self->outgoing_ || !self->codec_) {
        return;
    }
    self->lastRtp_ = tmr_jiffies();
    const std::span<const std::uint8_t> payload(mbuf_buf(packet), mbuf_get_left(packet));
    if (header->pt == self->choice_->audioPayloadType) {
        if (self->heardEvents_) {
            return;
        }
        self->codec_->decode(payload, self->decoded_);
        self->inReceiver_ = true;
        self->receiver_->process(self->decoded_);
        self->inReceiver_ = false;
        return;
    }
    // Any dynamic payload type other than the codec's is taken as telephone-events: peers
    // number them as they like.
    constexpr int kFirstDynamicPayloadType = 96;
    if (header->pt >= kFirstDynamicPayloadType) {
        if (const std::optional<char> digit = self->eventDigits_.push(header->ts, payload)) {
            self->heardEvents_ = true;
            self->heardDigit(*digit, true);
        }
    }
}

void SipAgent::Impl::Call::onMediaTimer(void *arg)
{
    auto *self = static_cast<Call *>(arg);
    const std::uint64_t silent = tmr_jiffies() - self->lastRtp_;
    if (silent >= millisecondsOf(self->agent_.options_.mediaTimeout)) {
        self->end("no audio from the caller for "
                  + secondsText(self->agent_.options_.mediaTimeout));
        return;
    }
    tmr_start(&self->mediaTimer_, millisecondsOf(kMediaCheckInterval), onMediaTimer, self);
}

void SipAgent::Impl::Call::onDeadline(void *arg)
{
    auto *self = static_cast<Call *>(arg);
    if (self->outgoing_) {
        self->failOutgoing("no answer within " + secondsText(self->request_.answerTimeout), 0);
        self->end("no answer");
        return;
    }
    self->end("the call lasted too long");
}

// Session events.

int SipAgent::Impl::Call::onOffer(mbuf **description, const sip_msg *msg, void *arg)
{
    // A re-INVITE: the same codec stays, at the address the peer gives now.
    auto *self = static_cast<Call *>(arg);
    if (sdp_decode(self->sdp_, msg->mb, true) != 0) {
        return EPROTO;
    }
    if (sa_isset(sdp_media_raddr(self->media_), SA_ALL)) {
        self->remoteRtp_ = *sdp_media_raddr(self->media_);
    }
    return sdp_encode(description, self->sdp_, false);
}

int SipAgent::Impl::Call::onAnswer(const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Call *>(arg);
    if (!self->outgoing_ || self->codec_) {
        return 0;
    }
    if (!self->takeRemoteSdp(msg, false)) {
        return EPROTO;
    }
    self->codec_.emplace(self->choice_->codec);
    return 0;
}

void SipAgent::Impl::Call::onEstablished(const sip_msg *, void *arg)
{
    auto *self = static_cast<Call *>(arg);
    if (!self->outgoing_ || self->ended_) {
        return;
    }
    tmr_cancel(&self->deadlineTimer_);
    if (!self->codec_) {
        self->failOutgoing("the answer offers no codec of ours", 488);
        self->end("no codec");
        return;
    }
    self->report_.setupTime
        = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - self->inviteSent_);
    self->report_.codec = self->codec_->info().codec;
    const ToneMode mode = self->request_.mode;
    const bool offersEvents = self->choice_->eventPayloadType.has_value();
    self->sendEvents_ = mode == ToneMode::Events || mode == ToneMode::Both
        || (mode == ToneMode::Offered && offersEvents);
    self->sendInBand_ = mode == ToneMode::InBand || mode == ToneMode::Both
        || (mode == ToneMode::Offered && !offersEvents);
    DialPlan plan = planDial(self->request_.dialString, self->codec_->info().sampleRateHz);
    self->audio_ = std::move(plan.audio);
    self->events_ = std::move(plan.events);
    self->startMedia();
}

void SipAgent::Impl::Call::onClose(int error, const sip_msg *msg, void *arg)
{
    auto *self = static_cast<Call *>(arg);
    std::string reason;
    int status = 0;
    // libre closes a session the peer ended with BYE as reset by the peer.
    if (error == ECONNRESET) {
        error = 0;
    }
    if (error) {
        reason = errorText(error);
    } else if (msg && !msg->req && msg->scode >= 300) {
        reason = describeStatus(msg);
        status = msg->scode;
    } else {
        reason = "the other end hung up";
    }
    if (self->outgoing_) {
        if (self->codec_ && self->dialDelivered() && !status && !error) {
            self->report_.sentEvents = self->sendEvents_;
            self->report_.sentInBand = self->sendInBand_;
            if (self->done_) {
                std::exchange(self->done_, nullptr)->set_value(self->report_);
            }
        } else if (self->codec_ && !status && !error) {
            self->failOutgoing("the other end hung up before the dial string was sent", 0);
        } else {
            self->failOutgoing(reason, status);
        }
    }
    self->end(reason);
}

void SipAgent::Impl::Call::end(const std::string &reason)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    tmr_cancel(&packetTimer_);
    tmr_cancel(&mediaTimer_);
    tmr_cancel(&deadlineTimer_);
    // Freeing an established session sends BYE, one still ringing CANCEL; one the peer
    // closed, nothing.
    session_ = static_cast<sipsess *>(mem_deref(session_));
    failOutgoing(reason, 0);
    if (!outgoing_ && pages_) {
        // The receiver cannot be finished from within its own digit handler.
        if (!inReceiver_) {
            receiver_->finish();
        }
        pagesClosed_ = true;
        const AnswerHandlers &handlers = *agent_.answerHandlers_;
        for (const Page &page : pages_->finish()) {
            if (handlers.onPage) {
                handlers.onPage(info_, page);
            }
        }
        if (handlers.onEnded) {
            handlers.onEnded(info_, reason);
        }
    }
    agent_.reap(this);
}

// The agent.

SipAgent::SipAgent(AgentOptions options)
    : impl_(std::make_unique<Impl>(std::move(options)))
{
}

SipAgent::~SipAgent() = default;

std::string SipAgent::localAddress() const
{
    return impl_->localAddress;
}

std::future<void> SipAgent::beginRegistration(const Account &account)
{
    auto answer = std::make_shared<std::promise<void>>();
    std::future<void> answered = answer->get_future();
    impl_->post([this, account, answer] { impl_->startRegistration(account, answer); });
    return answered;
}

void SipAgent::abandonRegistration()
{
    impl_->run([this] { impl_->stopRegistration(); });
}

void SipAgent::registerAccount(const Account &account, std::chrono::milliseconds timeout)
{
    std::future<void> answered = beginRegistration(account);
    if (answered.wait_for(timeout) != std::future_status::ready) {
        abandonRegistration();
        throw CallError("the registrar " + account.registrar + " did not answer within "
                            + secondsText(timeout),
                        0);
    }
    answered.get();
}

bool SipAgent::registered() const
{
    return impl_->isRegistered;
}

void SipAgent::onRegistrationChanged(
    std::function<void(bool registered, const std::string &reason)> handler)
{
    impl_->run([this, handler = std::move(handler)]() mutable {
        impl_->registrationChanged = std::move(handler);
    });
}

void SipAgent::hangUp(const std::string &reason)
{
    impl_->run([this, reason] { impl_->hangUp(reason); });
}

void SipAgent::answerCalls(AnswerHandlers handlers, DecodeOptions pageOptions)
{
    impl_->run([this, handlers = std::move(handlers), pageOptions]() mutable {
        impl_->startAnswering(std::move(handlers), pageOptions);
    });
}

CallReport SipAgent::call(const CallRequest &request)
{
    auto done = std::make_shared<std::promise<CallReport>>();
    std::future<CallReport> report = done->get_future();
    impl_->post([this, request, done] { impl_->startCall(request, done); });
    return report.get();
}

} // namespace pipirun::sip
