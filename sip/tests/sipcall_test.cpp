// Calls on loopback in a network namespace of the test's own: our two ends, SIPp's scripted
// peers, kamailio as a registrar with digest authentication, and many calls at once.

#include <sys/resource.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pipirun/sip.h>

#include "privatenetwork.h"
#include "testsupport.h"

namespace pipirun::sip {
namespace {

using pipirun::testsupport::PeerProcess;
using pipirun::testsupport::ProcessResult;
using pipirun::testsupport::runProcess;
using pipirun::testsupport::TemporaryFolder;
using namespace std::chrono_literals;

constexpr char kDial[] = "0312345678*2*2111213##";
constexpr char kNumber[] = "0312345678";
constexpr char kText[] = "ｱｲｳ";
constexpr int kPagerPort = 5070;
constexpr int kRegistrarPort = 5060;
constexpr int kSippPort = 5090;
constexpr auto kGuard = 60s;

std::string gSkipReason;

// What one answered call brought.
struct HeardCall
{
    IncomingCall call;
    std::string digits;
    int fromEvents = 0;
    int inBand = 0;
    std::vector<Page> pages;
    std::string endReason;
};

// The pager end in this process.
class Pager
{
public:
    explicit Pager(AgentOptions options = defaultOptions())
        : agent_(options)
    {
        AnswerHandlers handlers;
        handlers.onDigit = [this](const IncomingCall &call, char digit, bool fromEvent) {
            const std::lock_guard lock(mutex_);
            HeardCall &heard = calls_[call.id];
            heard.call = call;
            heard.digits += digit;
            ++(fromEvent ? heard.fromEvents : heard.inBand);
            ++digits_;
            changed_.notify_all();
        };
        handlers.onPage = [this](const IncomingCall &call, const Page &page) {
            const std::lock_guard lock(mutex_);
            calls_[call.id].call = call;
            calls_[call.id].pages.push_back(page);
        };
        handlers.onEnded = [this](const IncomingCall &call, const std::string &reason) {
            const std::lock_guard lock(mutex_);
            calls_[call.id].call = call;
            calls_[call.id].endReason = reason;
            ++ended_;
            changed_.notify_all();
        };
        agent_.answerCalls(std::move(handlers));
    }

    static AgentOptions defaultOptions()
    {
        AgentOptions options;
        options.address = "127.0.0.1";
        options.port = kPagerPort;
        return options;
    }

    SipAgent &agent() { return agent_; }

    // Whether `count` digits have come, in all calls together, within the guard.
    bool waitForDigits(std::size_t count, std::chrono::seconds guard = kGuard)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, guard, [&] { return digits_ >= count; });
    }

    // The calls ended so far, once `count` have (or the guard is over).
    std::vector<HeardCall> waitForEnded(std::size_t count, std::chrono::seconds guard = kGuard)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, guard, [&] { return ended_ >= count; });
        std::vector<HeardCall> ended;
        for (const auto &[id, heard] : calls_) {
            if (!heard.endReason.empty()) {
                ended.push_back(heard);
            }
        }
        return ended;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, HeardCall> calls_;
    std::size_t ended_ = 0;
    std::size_t digits_ = 0;
    SipAgent agent_;
};

std::string pagerUri()
{
    return "sip:pager@127.0.0.1:" + std::to_string(kPagerPort);
}

ProcessResult callWith(const std::vector<std::string> &arguments)
{
    std::vector<std::string> command { "timeout", "60", PIPIRUN_CALL_PATH };
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command);
}

class PrivateNetworkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!gSkipReason.empty()) {
            GTEST_SKIP() << gSkipReason;
        }
    }

    TemporaryFolder folder_;
};

// Our own two ends, each codec with each way of sending the keys.

struct EndsCase
{
    const char *codec;
    std::vector<std::string> modeOptions;
    Codec expectedCodec;
    bool expectEvents;
};

class OurEndsTest : public PrivateNetworkTest, public testing::WithParamInterface<EndsCase>
{
};

TEST_P(OurEndsTest, PageArrivesWhole)
{
    const EndsCase &testCase = GetParam();
    Pager pager;
    std::vector<std::string> arguments { "--codec", testCase.codec };
    arguments.insert(arguments.end(), testCase.modeOptions.begin(), testCase.modeOptions.end());
    arguments.insert(arguments.end(), { pagerUri(), kDial });
    const ProcessResult result = callWith(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    std::printf("%s", result.standardOutput.c_str());

    const std::vector<HeardCall> calls = pager.waitForEnded(1);
    ASSERT_EQ(calls.size(), 1u);
    const HeardCall &heard = calls.front();
    EXPECT_EQ(heard.call.codec, testCase.expectedCodec);
    EXPECT_EQ(heard.digits, kDial);
    ASSERT_EQ(heard.pages.size(), 1u);
    EXPECT_EQ(heard.pages.front().number, kNumber);
    EXPECT_EQ(heard.pages.front().text, kText);
    EXPECT_EQ(heard.endReason, "page received");
    // Where both come, the events are taken and the tones in the audio passed over.
    EXPECT_EQ(heard.fromEvents, testCase.expectEvents ? 22 : 0);
    EXPECT_EQ(heard.inBand, testCase.expectEvents ? 0 : 22);
    EXPECT_TRUE(heard.call.caller.starts_with("sip:pipirun@127.0.0.1")) << heard.call.caller;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, OurEndsTest,
    testing::Values(EndsCase { "pcmu", {}, Codec::Pcmu, true },
                    EndsCase { "pcmu", { "--events" }, Codec::Pcmu, true },
                    EndsCase { "pcmu", { "--inband" }, Codec::Pcmu, false },
                    EndsCase { "pcmu", { "--events", "--inband" }, Codec::Pcmu, true },
                    EndsCase { "pcma", { "--events" }, Codec::Pcma, true },
                    EndsCase { "pcma", { "--inband" }, Codec::Pcma, false },
                    EndsCase { "g722", { "--events" }, Codec::G722, true },
                    EndsCase { "g722", { "--inband" }, Codec::G722, false },
                    // The answerer takes the caller's first codec.
                    EndsCase { "g722,pcmu", { "--inband" }, Codec::G722, false }));

// pipirun-decode answering, this process calling.
TEST_F(PrivateNetworkTest, DecoderAnswersAndPrintsPages)
{
    const std::filesystem::path log = folder_.path() / "decode.log";
    PeerProcess decoder(
        { PIPIRUN_DECODE_PATH, "--sip-listen", std::to_string(kPagerPort), "--once" }, log);
    ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kPagerPort, 10s)) << decoder.output();
    AgentOptions options;
    options.address = "127.0.0.1";
    SipAgent caller(options);
    const CallReport report = caller.call({ .target = pagerUri(), .dialString = kDial });
    EXPECT_TRUE(report.sentEvents);
    EXPECT_FALSE(report.sentInBand);
    EXPECT_GT(report.setupTime.count(), 0);
    ASSERT_EQ(decoder.wait(kGuard), 0) << decoder.output();
    const std::string output = decoder.output();
    EXPECT_NE(output.find(std::string(kNumber) + "\n" + kText + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("answered (PCMU)"), std::string::npos) << output;
}

// A caller that hangs up in the middle of a page: what was heard is kept.
TEST_F(PrivateNetworkTest, HangUpMidPageKeepsWhatWasHeard)
{
    Pager pager;
    const ProcessResult result = callWith({ pagerUri(), "0312345678*2*21112" });
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const std::vector<HeardCall> calls = pager.waitForEnded(1);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls.front().pages.size(), 1u);
    EXPECT_EQ(calls.front().pages.front().number, kNumber);
    EXPECT_EQ(calls.front().pages.front().text, "ｱｲ");
    EXPECT_EQ(calls.front().endReason, "the other end hung up");
}

// SIPp's scripted peers.

std::string writeScenario(const std::filesystem::path &folder, const std::string &name,
                          const std::string &body)
{
    const std::filesystem::path path = folder / (name + ".xml");
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
                        << "<scenario name=\"" << name << "\">\n"
                        << body << "</scenario>\n";
    return path;
}

// A callee that answers every INVITE with `status` and `reason`, or rings on without answering.
std::string refusingCallee(int status, const std::string &reason)
{
    const std::string reply = status == 180 ? ""
                                            : R"(
  <send><![CDATA[
SIP/2.0 )" + std::to_string(status)
            + " " + reason + R"(
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
  <recv request="ACK"/>
)";
    return R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
)" + reply
        + (status == 180 ? "  <recv request=\"CANCEL\"/>\n" : "");
}

struct RefusalCase
{
    int status; // 180: rings and never answers
    std::string message;
    std::string reason = "Refused";
};

class RefusalTest : public PrivateNetworkTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(RefusalTest, CallerSaysWhy)
{
    const RefusalCase &testCase = GetParam();
    const std::string scenario
        = writeScenario(folder_.path(), "callee", refusingCallee(testCase.status, testCase.reason));
    PeerProcess sipp({ "sipp", "-sf", scenario, "-i", "127.0.0.1", "-p", std::to_string(kSippPort),
                       "-m", "1", "-bg", "-nostdin", "-timeout", "30", "-trace_err", "-error_file",
                       (folder_.path() / "sipp-errors.log").string() },
                     folder_.path() / "sipp.log");
    ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kSippPort, 10s)) << sipp.output();
    const ProcessResult result
        = callWith({ "--timeout", "1", "sip:pager@127.0.0.1:" + std::to_string(kSippPort), kDial });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find(testCase.message), std::string::npos)
        << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusalTest,
                         testing::Values(RefusalCase { 486, "busy (486 Refused)" },
                                         RefusalCase { 404, "no such number or user (404" },
                                         RefusalCase { 488, "no codec in common (488" },
                                         RefusalCase { 180, "no answer within 1 s" },
                                         // A terminal's title set, the terminal reset, the
                                         // screen cleared by a C1 control; SIPp would take a
                                         // "[" for one of its own keywords.
                                         RefusalCase { 486, "busy (486 Busy ?]0;pwned??c?2J)",
                                                       "Busy \x1b]0;pwned\a\x1b"
                                                       "c\xc2\x9b"
                                                       "2J" }));

TEST_F(PrivateNetworkTest, NobodyAtTheAddress)
{
    const ProcessResult result = callWith({ "--timeout", "1", pagerUri(), kDial });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("no answer within 1 s"), std::string::npos)
        << result.standardError;
}

// A callee that rings, says so in `ringing` (a file made), and takes the CANCEL.
std::string ringingCallee(const std::filesystem::path &ringing)
{
    return R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
  <nop><action><exec command="touch )"
        + ringing.string() + R"("/></action></nop>
  <recv request="CANCEL"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
)";
}

struct StopCase
{
    int signal;
    const char *name;
    bool answered; // else ringing
};

void PrintTo(const StopCase &testCase, std::ostream *out)
{
    *out << testCase.name << (testCase.answered ? " answered" : " ringing");
}

class StopSignalTest : public PrivateNetworkTest, public ::testing::WithParamInterface<StopCase>
{
};

// Stopped mid-call, pipirun-call hangs up (CANCEL while ringing, BYE once answered) before
// it ends by the signal.
TEST_P(StopSignalTest, CallerHangsUpFirst)
{
    const StopCase &testCase = GetParam();
    // Long enough that only the signal ends it: a key, then 30 s of waits.
    const std::string dial = "1$$$$$$";
    std::unique_ptr<Pager> pager;
    std::unique_ptr<PeerProcess> callee;
    const std::filesystem::path ringing = folder_.path() / "ringing";
    std::string target = pagerUri();
    if (testCase.answered) {
        pager = std::make_unique<Pager>();
    } else {
        const std::string scenario
            = writeScenario(folder_.path(), "callee", ringingCallee(ringing));
        callee = std::make_unique<PeerProcess>(
            std::vector<std::string> { "sipp", "-sf", scenario, "-i", "127.0.0.1", "-p",
                                       std::to_string(kSippPort), "-m", "1", "-nostdin", "-timeout",
                                       "30" },
            folder_.path() / "sipp.log");
        ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kSippPort, 10s)) << callee->output();
        target = "sip:pager@127.0.0.1:" + std::to_string(kSippPort);
    }
    PeerProcess caller({ PIPIRUN_CALL_PATH, "--timeout", "60", target, dial },
                       folder_.path() / "call.log");
    if (testCase.answered) {
        ASSERT_TRUE(pager->waitForDigits(1)) << caller.output();
    } else {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (!std::filesystem::exists(ringing) && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(std::filesystem::exists(ringing)) << caller.output();
    }
    caller.sendSignal(testCase.signal);
    caller.wait(kGuard);
    EXPECT_EQ(caller.endingSignal(), testCase.signal) << caller.output();
    EXPECT_NE(caller.output().find(std::string("stopped by ") + testCase.name + "; hung up"),
              std::string::npos)
        << caller.output();
    if (testCase.answered) {
        const std::vector<HeardCall> calls = pager->waitForEnded(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls.front().endReason, "the other end hung up");
        EXPECT_EQ(calls.front().digits, "1");
    } else {
        // SIPp's scenario ends well only once the CANCEL has come.
        EXPECT_EQ(callee->wait(kGuard), 0) << callee->output();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignalTest,
    ::testing::Values(StopCase { SIGINT, "SIGINT", false }, StopCase { SIGTERM, "SIGTERM", false },
                      StopCase { SIGINT, "SIGINT", true }, StopCase { SIGTERM, "SIGTERM", true }),
    [](const auto &info) {
        return std::string(info.param.name) + (info.param.answered ? "Answered" : "Ringing");
    });

// A caller scripted in SIPp: `sdp` offered, then `media` (SIPp actions) and a BYE, or the
// pager's BYE awaited.
std::string scriptedCaller(const std::string &sdp, const std::string &afterAck)
{
    return R"(
  <send retrans="500"><![CDATA[
INVITE sip:pager@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "SIPp" <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:pager@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: sip:sipp@[local_ip]:[local_port]
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

)" + sdp + R"(
  ]]></send>
)" + afterAck;
}

constexpr char kAnswerAndAck[] = R"(
  <recv response="100" optional="true"/>
  <recv response="200" rtd="true"/>
  <send><![CDATA[
ACK sip:pager@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: "SIPp" <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: <sip:pager@[remote_ip]:[remote_port]>[peer_tag_param]
Call-ID: [call_id]
CSeq: 1 ACK
Contact: sip:sipp@[local_ip]:[local_port]
Max-Forwards: 70
Content-Length: 0

  ]]></send>
)";

constexpr char kAwaitBye[] = R"(
  <recv request="BYE"/>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

  ]]></send>
)";

// Linphone's way: no rtpmap for the static type, telephone-event numbered as it likes.
constexpr char kLinphoneSdp[] = R"(v=0
o=sipp 1 1 IN IP4 [media_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 0 101
a=rtpmap:101 telephone-event/8000
)";

// SIPp's own captures of RFC 2833 key presses, one after another.
std::string replayedKeys(const std::string &keys)
{
    std::string actions;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char key = keys[i];
        const std::string name = key == '#' ? "pound" : key == '*' ? "star" : std::string(1, key);
        actions += "  <nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_" + name
            + ".pcap\"/></action></nop>\n";
        if (i + 1 < keys.size()) {
            actions += "  <pause milliseconds=\"300\"/>\n";
        }
    }
    return actions;
}

struct ScriptedCase
{
    const char *name;
    std::string scenario;
    std::vector<Page> pages;
    std::string endReason; // empty: the call is refused
};

void PrintTo(const ScriptedCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class ScriptedCallerTest : public PrivateNetworkTest,
                           public testing::WithParamInterface<ScriptedCase>
{
};

TEST_P(ScriptedCallerTest, PagerCopes)
{
    const ScriptedCase &testCase = GetParam();
    AgentOptions options = Pager::defaultOptions();
    options.mediaTimeout = 1s;
    Pager pager(options);
    const std::string scenario = writeScenario(folder_.path(), "caller", testCase.scenario);
    PeerProcess sipp({ "sipp", "-sf", scenario, "-i", "127.0.0.1", "-mi", "127.0.0.1", "-p",
                       std::to_string(kSippPort), "-m", "1", "-nostdin", "-timeout", "30",
                       "127.0.0.1:" + std::to_string(kPagerPort) },
                     folder_.path() / "sipp.log");
    EXPECT_EQ(sipp.wait(kGuard), 0) << sipp.output();
    if (testCase.endReason.empty()) {
        EXPECT_TRUE(pager.waitForEnded(0, 0s).empty());
        return;
    }
    const std::vector<HeardCall> calls = pager.waitForEnded(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().endReason, testCase.endReason);
    ASSERT_EQ(calls.front().pages.size(), testCase.pages.size());
    for (std::size_t i = 0; i < testCase.pages.size(); ++i) {
        EXPECT_EQ(calls.front().pages[i].number, testCase.pages[i].number);
        EXPECT_EQ(calls.front().pages[i].text, testCase.pages[i].text);
    }
    EXPECT_EQ(calls.front().call.caller,
              "SIPp <sip:sipp@127.0.0.1:" + std::to_string(kSippPort) + ">");
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ScriptedCallerTest,
    testing::Values(
        ScriptedCase {
            "replayed_events",
            scriptedCaller(kLinphoneSdp,
                           std::string(kAnswerAndAck) + replayedKeys("0312##") + kAwaitBye),
            { Page { .number = "0312", .text = {}, .digits = {} } },
            "page received" },
        ScriptedCase { "audio_that_never_comes",
                       scriptedCaller(kLinphoneSdp, std::string(kAnswerAndAck) + kAwaitBye),
                       {},
                       "no audio from the caller for 1 s" },
        ScriptedCase { "malformed_sdp",
                       scriptedCaller("v=0\nm=audio none\nc=IN IP4\n",
                                      "  <recv response=\"100\" optional=\"true\"/>\n"
                                      "  <recv response=\"488\"/>\n"),
                       {},
                       "" },
        ScriptedCase { "no_codec_in_common",
                       scriptedCaller("v=0\no=- 1 1 IN IP4 [media_ip]\ns=-\nc=IN IP4 "
                                      "[media_ip]\nt=0 0\nm=audio [media_port] RTP/AVP 3\n",
                                      "  <recv response=\"100\" optional=\"true\"/>\n"
                                      "  <recv response=\"488\"/>\n"),
                       {},
                       "" }),
    [](const auto &info) { return std::string(info.param.name); });

// A registrar behind a NAT: the Contact of its 200 is rewritten, and it grants less than asked.
// SIPp logs each REGISTER's call (1, 2, ...), the expiry asked and when, in milliseconds.
std::string shortGrantingRegistrar(int grantSeconds)
{
    const std::string grant = std::to_string(grantSeconds);
    const std::string answer = R"sipp(
  <recv request="REGISTER">
    <action>
      <ereg regexp="expires=([0-9]+)" search_in="hdr" header="Contact:" assign_to="whole,asked"/>
      <log message="[call_number] [$asked] [clock_tick]"/>
    </action>
  </recv>
  <send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:2000@127.0.0.1:5999>;expires=)sipp"
        + grant + "\nExpires: " + grant + R"sipp(
Content-Length: 0

  ]]></send>
)sipp";
    return answer + answer;
}

// The grant, unseen by libre, is taken: the registration asking 600 s gives way (its binding
// removed first) to one asking what was granted, which libre refreshes within it.
TEST_F(PrivateNetworkTest, ShortGrantBehindARewrittenContactIsKept)
{
    constexpr int kGrantSeconds = 4;
    const std::string scenario
        = writeScenario(folder_.path(), "registrar", shortGrantingRegistrar(kGrantSeconds));
    const std::filesystem::path log = folder_.path() / "registers.log";
    // Two calls: the first registration and its removal, its successor and one refresh.
    PeerProcess sipp({ "sipp", "-sf", scenario, "-i", "127.0.0.1", "-p", std::to_string(kSippPort),
                       "-m", "2", "-nostdin", "-timeout", "60", "-trace_logs", "-log_file",
                       log.string() },
                     folder_.path() / "sipp.log");
    ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kSippPort, 10s)) << sipp.output();
    Pager pager;
    pager.agent().registerAccount({ .registrar = "127.0.0.1:" + std::to_string(kSippPort),
                                    .user = "2000",
                                    .domain = "pipirun.test",
                                    .password = "unasked",
                                    .transport = Transport::Udp },
                                  10s);
    ASSERT_EQ(sipp.wait(kGuard), 0) << sipp.output();
    EXPECT_TRUE(pager.agent().registered());

    std::ifstream lines(log);
    std::vector<std::string> asked;
    std::vector<long> at;
    std::string call;
    std::string expires;
    long milliseconds = 0;
    while (lines >> call >> expires >> milliseconds) {
        asked.push_back(call + " " + expires);
        at.push_back(milliseconds);
    }
    const std::string grant = std::to_string(kGrantSeconds);
    ASSERT_EQ(asked, (std::vector<std::string> { "1 600", "1 0", "2 " + grant, "2 " + grant }));
    std::printf("granted %d s: refreshed after %.1f s\n", kGrantSeconds,
                double(at[3] - at[2]) / 1000);
}

// kamailio as the registrar, with digest authentication.
class RegistrarTest : public PrivateNetworkTest
{
protected:
    void SetUp() override
    {
        PrivateNetworkTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const std::filesystem::path config
            = std::filesystem::path(PIPIRUN_SOURCE_DIR) / "sip" / "tests" / "registrar.cfg";
        std::filesystem::create_directory(folder_.path() / "run");
        std::vector<std::string> arguments { "kamailio",
                                             "-f",
                                             config.string(),
                                             "-DD",
                                             "-E",
                                             "-m",
                                             "64",
                                             "-M",
                                             "8",
                                             "-L",
                                             "/usr/lib/x86_64-linux-gnu/kamailio/modules",
                                             "-Y",
                                             (folder_.path() / "run").string(),
                                             "-w",
                                             folder_.path().string() };
        arguments.insert(arguments.end(), kamailioDefines_.begin(), kamailioDefines_.end());
        kamailio_ = std::make_unique<PeerProcess>(arguments, folder_.path() / "kamailio.log");
        ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kRegistrarPort, 20s))
            << kamailio_->output();
    }

    // An account file of its own for each call.
    std::string writeAccount(const std::string &user, const std::string &password,
                             const std::string &registrar = "127.0.0.1:5060",
                             const std::string &transport = "udp", const std::string &caFile = {})
    {
        const std::string name = "account" + std::to_string(++accounts_);
        const std::filesystem::path secret = folder_.path() / (name + ".password");
        std::ofstream(secret) << password << "\n";
        std::filesystem::permissions(
            secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const std::filesystem::path account = folder_.path() / (name + ".conf");
        std::ofstream(account) << "registrar = " << registrar << "\nuser = " << user
                               << "\ndomain = pipirun.test\ntransport = " << transport
                               << "\npassword-file = " << name << ".password\n";
        if (!caFile.empty()) {
            std::ofstream(account, std::ios::app) << "ca-file = " << caFile << "\n";
        }
        return account;
    }

    Account pagerAccount(Transport transport = Transport::Udp)
    {
        return { .registrar = "127.0.0.1:5060",
                 .user = "2000",
                 .domain = "pipirun.test",
                 .password = "pager-secret",
                 .transport = transport };
    }

    std::unique_ptr<PeerProcess> kamailio_;
    std::vector<std::string> kamailioDefines_; // -A NAME for the configuration's #!ifdef
    int accounts_ = 0;
};

TEST_F(RegistrarTest, CallsANumberThroughTheRegistrar)
{
    for (const Transport transport : { Transport::Udp, Transport::Tcp }) {
        const bool tcp = transport == Transport::Tcp;
        SCOPED_TRACE(tcp ? "TCP" : "UDP");
        Pager pager;
        pager.agent().registerAccount(pagerAccount(transport), 10s);
        EXPECT_TRUE(pager.agent().registered());
        const ProcessResult result = callWith(
            { "--account",
              writeAccount("alice", "alice-secret", "127.0.0.1:5060", tcp ? "tcp" : "udp"), "2000",
              kDial });
        ASSERT_EQ(result.exitCode, 0) << result.standardError << kamailio_->output();
        std::printf("%s", result.standardOutput.c_str());
        const std::vector<HeardCall> calls = pager.waitForEnded(1);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls.front().pages.size(), 1u);
        EXPECT_EQ(calls.front().pages.front().number, kNumber);
        EXPECT_EQ(calls.front().pages.front().text, kText);
        EXPECT_EQ(calls.front().call.caller, "sip:alice@pipirun.test");
    }
}

// A registration of two seconds is renewed before it runs out, again and again.
TEST_F(RegistrarTest, RegistrationIsRefreshed)
{
    Pager pager;
    Account account = pagerAccount();
    account.expires = 2s;
    pager.agent().registerAccount(account, 10s);
    const auto registrations = [this] {
        const std::string log = kamailio_->output();
        int count = 0;
        for (std::size_t at = log.find("registered 2000"); at != std::string::npos;
             at = log.find("registered 2000", at + 1)) {
            ++count;
        }
        return count;
    };
    const auto guard = std::chrono::steady_clock::now() + 30s;
    while (registrations() < 3 && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(registrations(), 3) << kamailio_->output();
    EXPECT_TRUE(pager.agent().registered());
}

TEST_F(RegistrarTest, RegistrationFaults)
{
    struct Fault
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Fault> faults = {
        { { "--account", writeAccount("alice", "not-the-password") },
          "wrong user name or password (401" },
        { { "--timeout", "1", "--account",
            writeAccount("alice", "alice-secret", "127.0.0.1:5999") },
          "the registrar 127.0.0.1:5999 did not answer within 1 s" },
        { { "--account", writeAccount("bob", "whatever") }, "wrong user name or password (401" },
    };
    for (const Fault &fault : faults) {
        std::vector<std::string> arguments = fault.arguments;
        arguments.insert(arguments.end(), { "2000", kDial });
        const ProcessResult result = callWith(arguments);
        EXPECT_EQ(result.exitCode, 3) << fault.message;
        EXPECT_NE(result.standardError.find(fault.message), std::string::npos)
            << result.standardError;
    }
    // Nobody registered as the number called.
    const ProcessResult result
        = callWith({ "--account", writeAccount("alice", "alice-secret"), "2000", kDial });
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.standardError.find("no such number or user (404"), std::string::npos)
        << result.standardError;
}

// The registrar goes away after the first registration: the refresh that fails is told, and
// the agent registers again by itself once the registrar is back.
TEST_F(RegistrarTest, LostRegistrationIsToldAndWonBack)
{
    Pager pager;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<bool, std::string>> changes;
    pager.agent().onRegistrationChanged([&](bool registered, const std::string &reason) {
        const std::lock_guard lock(mutex);
        changes.emplace_back(registered, reason);
        changed.notify_all();
    });
    Account account = pagerAccount(Transport::Tcp);
    account.expires = 2s;
    pager.agent().registerAccount(account, 10s);
    kamailio_->stop();
    const auto waitForChanges = [&](std::size_t count, std::chrono::seconds guard) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, guard, [&] { return changes.size() >= count; });
    };
    ASSERT_TRUE(waitForChanges(1, kGuard));
    EXPECT_FALSE(changes.front().first);
    EXPECT_FALSE(changes.front().second.empty());
    EXPECT_FALSE(pager.agent().registered());
    std::printf("lost: %s\n", changes.front().second.c_str());

    SetUp();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForChanges(2, 120s)) << kamailio_->output();
    std::printf("registered again after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
    EXPECT_TRUE(changes.back().first);
    EXPECT_TRUE(pager.agent().registered());
}

// pipirun-decode says on standard error when a refresh loses its registration.
TEST_F(RegistrarTest, DecoderTellsOfALostRegistration)
{
    const std::string account = writeAccount("2000", "pager-secret", "127.0.0.1:5060", "tcp");
    std::ofstream(account, std::ios::app) << "expires = 2\n";
    PeerProcess decoder({ PIPIRUN_DECODE_PATH, "--sip-listen", std::to_string(kPagerPort),
                          "--sip-account", account },
                        folder_.path() / "decode.log");
    const auto waitFor = [&decoder](const std::string &text) {
        const auto guard = std::chrono::steady_clock::now() + kGuard;
        while (decoder.output().find(text) == std::string::npos
               && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(20ms);
        }
        return decoder.output().find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("answering calls")) << decoder.output();
    kamailio_->stop();
    EXPECT_TRUE(waitFor("pipirun-decode: the registration was lost: ")) << decoder.output();
    EXPECT_TRUE(waitFor("; trying again (登録が切れました。登録し直します)\n")) << decoder.output();
}

// Ctrl+C or SIGTERM while a silent registrar keeps the first registration waiting: the
// decoder ends at once, not when the registration times out.
TEST_F(RegistrarTest, DecoderStopsWhileRegistering)
{
    for (const int signal : { SIGINT, SIGTERM }) {
        SCOPED_TRACE(signal);
        PeerProcess decoder({ PIPIRUN_DECODE_PATH, "--sip-listen", std::to_string(kPagerPort),
                              "--sip-account",
                              writeAccount("2000", "pager-secret", "127.0.0.1:5999") },
                            folder_.path() / "decode.log");
        ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kPagerPort, 10s)) << decoder.output();
        decoder.sendSignal(signal);
        EXPECT_EQ(decoder.wait(kGuard), 1) << decoder.output();
        EXPECT_NE(decoder.output().find("no page received"), std::string::npos) << decoder.output();
        EXPECT_EQ(decoder.output().find("did not answer"), std::string::npos) << decoder.output();
    }
}

// kamailio over TLS as well, its certificates from an authority the test makes: one for
// 127.0.0.1 on port 5061, one for another name on 5062.
class TlsRegistrarTest : public RegistrarTest
{
protected:
    void SetUp() override
    {
        if (!gSkipReason.empty()) {
            GTEST_SKIP() << gSkipReason;
        }
        makeAuthority("ca");
        makeAuthority("other"); // trusted by nobody
        makeCertificate("right", "IP:127.0.0.1");
        makeCertificate("wrong", "DNS:elsewhere.test");
        const std::filesystem::path folder = folder_.path();
        std::ofstream(folder / "tls.cfg")
            << "[server:default]\nmethod = TLSv1.2+\nprivate_key = " << (folder / "right.key")
            << "\ncertificate = " << (folder / "right.pem")
            << "\n[server:127.0.0.1:5062]\nmethod = TLSv1.2+\nprivate_key = "
            << (folder / "wrong.key") << "\ncertificate = " << (folder / "wrong.pem")
            << "\n[client:default]\nverify_certificate = no\nrequire_certificate = no\n";
        kamailioDefines_
            = { "-A", "WITH_TLS", "-A", "TLS_CONFIG=\"" + (folder / "tls.cfg").string() + "\"" };
        RegistrarTest::SetUp();
    }

    void openssl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "openssl");
        const ProcessResult result = runProcess(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }

    void makeAuthority(const std::string &name)
    {
        const std::string base = (folder_.path() / name).string();
        openssl({ "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", base + ".key", "-out", base + ".pem", "-days", "1", "-subj",
                  "/CN=Pipirun test authority " + name });
    }

    // Signed by "ca", for `subject` ("IP:…" or "DNS:…").
    void makeCertificate(const std::string &name, const std::string &subject)
    {
        const std::string base = (folder_.path() / name).string();
        const std::string ca = (folder_.path() / "ca").string();
        std::ofstream(base + ".ext") << "subjectAltName = " << subject << "\n";
        openssl({ "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + name });
        openssl({ "x509", "-req", "-in", base + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                  "-CAcreateserial", "-days", "1", "-out", base + ".pem", "-extfile",
                  base + ".ext" });
    }
};

// The registrar's certificate is always checked: signed by an authority trusted (the
// account's, else the system's) and made out to the registrar's address.
TEST_F(TlsRegistrarTest, RegistrarCertificateIsVerified)
{
    const std::string ca = (folder_.path() / "ca.pem").string();
    const struct
    {
        const char *name;
        std::string registrar;
        std::string caFile;
        bool registers;
    } cases[] = {
        { "trusted", "127.0.0.1:5061", ca, true },
        { "another authority", "127.0.0.1:5061", (folder_.path() / "other.pem").string(), false },
        { "the system's authorities", "127.0.0.1:5061", "", false },
        { "made out to another name", "127.0.0.1:5062", ca, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pager pager;
        Account account = pagerAccount(Transport::Tls);
        account.registrar = c.registrar;
        account.caFile = c.caFile;
        try {
            pager.agent().registerAccount(account, 10s);
            EXPECT_TRUE(c.registers);
        } catch (const CallError &error) {
            EXPECT_FALSE(c.registers) << error.what();
            EXPECT_NE(std::string(error.what()).find("registrar's certificate"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(pager.agent().registered(), c.registers);
    }
}

// A number called through the registrar over TLS, and a pager registered over TLS answering
// the calls the registrar relays to it.
TEST_F(TlsRegistrarTest, CallsGoOverTls)
{
    const std::string ca = (folder_.path() / "ca.pem").string();
    for (const bool pagerOverTls : { false, true }) {
        SCOPED_TRACE(pagerOverTls ? "pager over TLS" : "caller over TLS");
        Pager pager;
        Account account = pagerAccount(pagerOverTls ? Transport::Tls : Transport::Udp);
        if (pagerOverTls) {
            account.registrar = "127.0.0.1:5061";
            account.caFile = ca;
        }
        pager.agent().registerAccount(account, 10s);
        const ProcessResult result = callWith(
            { "--account",
              pagerOverTls ? writeAccount("alice", "alice-secret")
                           : writeAccount("alice", "alice-secret", "127.0.0.1:5061", "tls", ca),
              "2000", kDial });
        ASSERT_EQ(result.exitCode, 0) << result.standardError << kamailio_->output();
        const std::vector<HeardCall> calls = pager.waitForEnded(1);
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls.front().pages.size(), 1u);
        EXPECT_EQ(calls.front().pages.front().number, kNumber);
        EXPECT_EQ(calls.front().pages.front().text, kText);
    }
}

// A page for each of many calls.
struct NumberedPage
{
    std::string number;
    std::string message; // lead-in, two code groups that differ from call to call, "##"
};

NumberedPage pageOfCall(int call)
{
    char number[32];
    std::snprintf(number, sizeof number, "03%08d", call);
    char message[32];
    std::snprintf(message, sizeof message, "*2*2%d%d%d%d##", 1 + call % 9, 1 + call / 9 % 5,
                  1 + call / 5 % 9, 1 + call % 5);
    return { number, message };
}

// The page on many pagers behind one number: its kamailio configuration and dispatcher list
// as they stand, two pagers behind them, four calls.
TEST_F(PrivateNetworkTest, TwoPagersBehindOneKamailio)
{
    const std::filesystem::path docs
        = std::filesystem::path(PIPIRUN_SOURCE_DIR) / "docs" / "many-pagers";
    for (const char *file : { "kamailio.cfg", "dispatcher.list" }) {
        std::filesystem::copy_file(docs / file, folder_.path() / file);
    }
    std::filesystem::create_directory(folder_.path() / "run");
    PeerProcess kamailio(
        { "kamailio", "-f", (folder_.path() / "kamailio.cfg").string(), "-A",
          "DISPATCHER_LIST=\"" + (folder_.path() / "dispatcher.list").string() + "\"", "-DD", "-E",
          "-m", "64", "-M", "8", "-L", "/usr/lib/x86_64-linux-gnu/kamailio/modules", "-Y",
          (folder_.path() / "run").string() },
        folder_.path() / "kamailio.log");
    std::vector<std::unique_ptr<PeerProcess>> pagers;
    for (const int port : { 5071, 5072 }) {
        pagers.push_back(std::make_unique<PeerProcess>(
            std::vector<std::string> { PIPIRUN_DECODE_PATH, "--sip-listen", std::to_string(port) },
            folder_.path() / ("pager" + std::to_string(port) + ".log")));
        ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(port, 10s)) << pagers.back()->output();
    }
    ASSERT_TRUE(pipirun::testsupport::waitForUdpListener(kRegistrarPort, 20s)) << kamailio.output();
    for (int i = 0; i < 4; ++i) {
        const NumberedPage page = pageOfCall(i);
        const ProcessResult result
            = callWith({ "sip:pager@127.0.0.1:" + std::to_string(kRegistrarPort),
                         page.number + page.message });
        ASSERT_EQ(result.exitCode, 0) << result.standardError << kamailio.output();
    }
    std::string printed;
    for (const std::unique_ptr<PeerProcess> &pager : pagers) {
        pager->stop();
        const std::string output = pager->output();
        int pages = 0;
        for (int i = 0; i < 4; ++i) {
            const NumberedPage page = pageOfCall(i);
            pages += output.find(page.number + "\n") != std::string::npos;
        }
        EXPECT_EQ(pages, 2) << output;
        printed += output;
    }
    for (int i = 0; i < 4; ++i) {
        const NumberedPage page = pageOfCall(i);
        const std::string expected
            = page.number + "\n" + decodeDigits(page.message, DecodeOptions {}) + "\n";
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << printed;
    }
}

// Many callers at once into one pager, each page exact.
TEST_F(PrivateNetworkTest, FiftyCallsAtOnce)
{
    constexpr int kCalls = 50;
    Pager pager;
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    std::vector<ProcessResult> results(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        callers.emplace_back([i, &results] {
            const NumberedPage page = pageOfCall(i);
            results[i] = callWith({ pagerUri(), page.number + page.message });
        });
    }
    for (std::thread &caller : callers) {
        caller.join();
    }
    const std::vector<HeardCall> calls = pager.waitForEnded(kCalls);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(results[i].exitCode, 0) << results[i].standardError;
    }
    ASSERT_EQ(calls.size(), std::size_t(kCalls));
    std::map<std::string, std::string> pages;
    for (const HeardCall &heard : calls) {
        ASSERT_EQ(heard.pages.size(), 1u) << heard.digits;
        pages[heard.pages.front().number] = heard.pages.front().digits;
    }
    for (int i = 0; i < kCalls; ++i) {
        const NumberedPage page = pageOfCall(i);
        EXPECT_EQ(pages[page.number], page.message) << page.number;
    }
    const auto cpu = [](const rusage &usage) {
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    std::printf("%d calls at once: %.2f s CPU in %.2f s, peak resident %ld kB\n", kCalls,
                cpu(after) - cpu(before), seconds, after.ru_maxrss);
}

} // namespace
} // namespace pipirun::sip

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests, as CTest does when building, needs no network.
    if (!testing::GTEST_FLAG(list_tests)) {
        pipirun::sip::gSkipReason = pipirun::testsupport::enterPrivateNetwork();
    }
    return RUN_ALL_TESTS();
}
