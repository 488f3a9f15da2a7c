/*
 * Finds what can be captured from, then turns it into device names that ALSA can open, with a
 * description for people. takeCaptureInventory() reads ALSA's named devices and, if one of them
 * leads to a sound server, asks that server for its sources and outputs; the cards are walked only
 * when this brings no answer. captureDevices() works on that inventory alone and touches no
 * device. Both steps choose the way to the server with serverRoute(), so they agree on whether the
 * server's sources can be used.
 */
#include <pipirun/sound/capturedevices.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

namespace pipirun::sound {

namespace {

using Kind = CaptureDevice::Kind;

// The plug-in devices through which ALSA reaches a sound server's sources, the first
// one there taken: pipewire-alsa is installed only where PipeWire is the server.
struct ServerRoute
{
    // Has to equal a name in ALSA's list exactly; it also becomes the part before the colon in the
    // device name.
    std::string_view alsaName;
    std::string_view argument; // names the source
    // PipeWire has no node for a monitor: capturing from an output's node hears what it plays.
    bool monitorIsSink;
};
constexpr ServerRoute kServerRoutes[] = {
    { "pipewire", "NODE", true },
    { "pulse", "DEVICE", false },
};

// An argument of an ALSA device name in double quotes, for a server's names hold dots,
// colons and commas.
std::string quotedArgument(std::string_view value)
{
    std::string quoted = "\"";
    for (const char c : value) {
        // A backslash is escaped as well as a quote, or one at the end of a name would swallow the
        // closing quote. The name a"b becomes "a\"b".
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

// The table's order decides, not ALSA's: with both "pulse" and "pipewire" listed, PipeWire is
// taken. The pointer leads into a constant table and stays valid; null means that no server can be
// reached through ALSA.
const ServerRoute *serverRoute(const std::vector<std::string> &alsaNames)
{
    for (const ServerRoute &route : kServerRoutes) {
        if (std::find(alsaNames.begin(), alsaNames.end(), route.alsaName) != alsaNames.end()) {
            return &route;
        }
    }
    return nullptr;
}

// For the monitor "out.monitor" of the output "out", the result is pipewire:NODE="out" or
// pulse:DEVICE="out.monitor". Either way it is described by the output's own description.
CaptureDevice serverDevice(const ServerRoute &route, const ServerSource &source)
{
    const bool monitor = source.monitoredSink.has_value();
    const std::string &node = monitor && route.monitorIsSink ? *source.monitoredSink : source.name;
    return { monitor ? Kind::Monitor : Kind::Input,
             std::string(route.alsaName) + ':' + std::string(route.argument) + '='
                 + quotedArgument(node),
             monitor ? source.monitoredSinkDescription : source.description };
}

// Card "PCH" gives sysdefault:CARD=PCH for device 0 and plughw:CARD=PCH,DEV=2 for device 2.
CaptureDevice cardDevice(const CardCapture &card)
{
    // A card's default device may share the card with other programs; the others are taken
    // as they are, with conversion.
    const std::string name = card.device == 0
        ? "sysdefault:CARD=" + card.cardId
        : "plughw:CARD=" + card.cardId + ",DEV=" + std::to_string(card.device);
    // The driver's name for the device is added only if it says something new: "HDA Intel PCH:
    // ALC892 Analog", but no name twice over.
    const bool pcmSaysMore = !card.pcmName.empty() && card.pcmName != card.cardName;
    return { Kind::Card, name, pcmSaysMore ? card.cardName + ": " + card.pcmName : card.cardName };
}

// An empty list on failure is no error to the callers: without a server's device in it, they fall
// back to the cards.
std::vector<std::string> alsaNames()
{
    std::vector<std::string> names;
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
        return names;
    }
    for (void **hint = hints; *hint; ++hint) {
        // The string is allocated for the caller, who frees it; freeing the hints below does not.
        // A hint without a name gives null and is skipped.
        if (char *name = snd_device_name_get_hint(*hint, "NAME")) {
            names.emplace_back(name);
            std::free(name);
        }
    }
    snd_device_name_free_hint(hints);
    return names;
}

// Puts the freeing function into the pointer's type. The integral_constant converts to that
// function when called, so it serves as a deleter without storing anything.
template<class T, void (*free)(T *)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(free), free>>;

// snd_ctl_close() returns an int, while Owned takes a function returning void.
void closeControl(snd_ctl_t *ctl)
{
    snd_ctl_close(ctl);
}

// Lists the capture devices of the cards that can be opened; a card or device that refuses a
// question is passed over and the walk goes on. The two info objects are reused throughout.
std::vector<CardCapture> cardCaptures()
{
    std::vector<CardCapture> captures;
    Owned<snd_ctl_card_info_t, snd_ctl_card_info_free> cardInfo;
    Owned<snd_pcm_info_t, snd_pcm_info_free> pcmInfo;
    {
        // ALSA hands out these objects through a pointer to a raw pointer, so each is taken raw
        // and given to its owner at once. A null after that means no memory, and an empty list is
        // returned.
        snd_ctl_card_info_t *card = nullptr;
        snd_pcm_info_t *pcm = nullptr;
        snd_ctl_card_info_malloc(&card);
        cardInfo.reset(card);
        snd_pcm_info_malloc(&pcm);
        pcmInfo.reset(pcm);
        if (!card || !pcm) {
            return captures;
        }
    }
    // Starting from -1 asks for the first card, and ALSA sets -1 again after the last. The devices
    // below are walked the same way.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t *opened = nullptr;
        if (snd_ctl_open(&opened, ("hw:" + std::to_string(card)).c_str(), 0) < 0) {
            continue;
        }
        const Owned<snd_ctl_t, closeControl> ctl(opened);
        if (snd_ctl_card_info(ctl.get(), cardInfo.get()) < 0) {
            continue;
        }
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            // These three fields are the question; the call after them fills the same object with
            // the answer, so they are set anew for each device.
            snd_pcm_info_set_device(pcmInfo.get(), static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(pcmInfo.get(), 0);
            snd_pcm_info_set_stream(pcmInfo.get(), SND_PCM_STREAM_CAPTURE);
            // Fails for a device that only plays.
            if (snd_ctl_pcm_info(ctl.get(), pcmInfo.get()) < 0) {
                continue;
            }
            // The names belong to the info objects and are copied into strings here, before the
            // next turn overwrites them.
            captures.push_back({ snd_ctl_card_info_get_id(cardInfo.get()), device,
                                 snd_ctl_card_info_get_name(cardInfo.get()),
                                 snd_pcm_info_get_name(pcmInfo.get()) });
        }
    }
    return captures;
}

// One question to the PulseAudio server (or PipeWire's pipewire-pulse), on a main loop of
// its own that runs only while it waits for the answer.
class ServerQuestion
{
public:
    // One deadline for the connection and both lists together: of 500 ms, a connection that takes
    // 300 leaves 200 for the lists.
    explicit ServerQuestion(std::chrono::milliseconds wait)
        : deadline_(std::chrono::steady_clock::now() + wait)
    {
    }
    // The callbacks hold this object's address, so it must not be copied.
    ServerQuestion(const ServerQuestion &) = delete;
    ServerQuestion &operator=(const ServerQuestion &) = delete;

    // Questions still unanswered are cancelled, while what their answers would fill is there.
    ~ServerQuestion()
    {
        if (context_) {
            pa_context_disconnect(context_.get());
        }
    }

    // Nothing means that the server could not be asked or did not answer in full; an empty list is
    // an answer, from a server without sources. Meant for one call per object, since the counters
    // and lists are not reset.
    std::optional<std::vector<ServerSource>> sources()
    {
        if (!loop_) {
            return std::nullopt;
        }
        context_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "pipirun"));
        // No server is started for a list.
        if (!context_
            || pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return std::nullopt;
        }
        const auto state = [this] { return pa_context_get_state(context_.get()); };
        // The state changes only while the loop runs. The wait ends on success and on failure
        // alike, so the state is looked at again afterwards.
        if (!runUntil([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; })
            || state() != PA_CONTEXT_READY) {
            return std::nullopt;
        }
        // Both questions are sent before waiting for either, and their answers arrive through the
        // callbacks while runUntil() runs.
        ask(pa_context_get_sink_info_list(context_.get(), &ServerQuestion::takeSink, this));
        ask(pa_context_get_source_info_list(context_.get(), &ServerQuestion::takeSource, this));
        if (!runUntil([this] { return pending_ == 0; }) || failed_) {
            return std::nullopt;
        }

        std::vector<ServerSource> sources;
        // Joined only now that both lists are complete, so it does not matter which arrived first.
        for (const auto &[source, monitoredSink] : sources_) {
            if (monitoredSink == PA_INVALID_INDEX) {
                sources.push_back(source);
                continue;
            }
            const auto sink = sinks_.find(monitoredSink);
            if (sink == sinks_.end()) {
                continue; // the monitor of an output gone meanwhile
            }
            // The monitor keeps its own name beside the output's, since the two routes need
            // different ones.
            ServerSource monitor = source;
            monitor.monitoredSink = sink->second.name;
            monitor.monitoredSinkDescription = sink->second.description;
            sources.push_back(std::move(monitor));
        }
        return sources;
    }

private:
    struct Sink
    {
        std::string name;
        std::string description;
    };

    // Runs the loop until `done` holds; false at the deadline or when the loop fails. The
    // condition is tested before the clock, so an answer already in counts even if time is up.
    template<class Done> bool runUntil(Done done)
    {
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline_ - std::chrono::steady_clock::now());
            // The time left is tested first because a negative time-out would make the loop wait
            // without limit.
            if (left.count() <= 0
                || pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0
                || pa_mainloop_poll(loop_.get()) < 0 || pa_mainloop_dispatch(loop_.get()) < 0) {
                return false;
            }
        }
        return true;
    }

    // Only this side's reference is dropped; the request itself goes on. No callback can come
    // before the count is raised, as callbacks run only inside runUntil(). A request that could
    // not be made is not counted, or the wait would run to the deadline.
    void ask(pa_operation *operation)
    {
        if (!operation) {
            failed_ = true;
            return;
        }
        pa_operation_unref(operation);
        ++pending_;
    }

    // Called once for each list, at its end (positive) or on an error (negative); both finish the
    // request.
    void answered(int endOfList)
    {
        if (endOfList < 0) {
            failed_ = true;
        }
        --pending_;
    }

    static std::string text(const char *value) { return value ? value : ""; }

    // Called with 0 for each output and a last time with a nonzero value, when `sink` must not be
    // read. The texts are copied, as the library's own last only for the callback.
    static void takeSink(pa_context *, const pa_sink_info *sink, int endOfList, void *self)
    {
        auto *question = static_cast<ServerQuestion *>(self);
        if (endOfList) {
            question->answered(endOfList);
        } else {
            question->sinks_[sink->index] = { text(sink->name), text(sink->description) };
        }
    }

    static void takeSource(pa_context *, const pa_source_info *source, int endOfList, void *self)
    {
        auto *question = static_cast<ServerQuestion *>(self);
        if (endOfList) {
            question->answered(endOfList);
        } else {
            question->sources_.emplace_back(
                ServerSource { text(source->name), text(source->description), {}, {} },
                source->monitor_of_sink);
        }
    }

    const std::chrono::steady_clock::time_point deadline_;
    // Declared before the context, so the context is released while its loop still exists.
    const Owned<pa_mainloop, pa_mainloop_free> loop_ { pa_mainloop_new() };
    Owned<pa_context, pa_context_unref> context_;
    int pending_ = 0;
    bool failed_ = false;
    std::map<std::uint32_t, Sink> sinks_;
    std::vector<std::pair<ServerSource, std::uint32_t>> sources_;
};

} // namespace

std::vector<CaptureDevice> captureDevices(const CaptureInventory &inventory)
{
    std::vector<CaptureDevice> devices { defaultCaptureDevice() };
    const ServerRoute *route = serverRoute(inventory.alsaNames);
    // An empty answer still counts as one: the choice is then Default alone, without cards.
    if (route && inventory.serverSources) {
        for (const ServerSource &source : *inventory.serverSources) {
            devices.push_back(serverDevice(*route, source));
        }
        // Leaves Default in front and keeps the server's order within both groups: monitor A,
        // microphone, monitor B becomes microphone, A, B.
        std::stable_partition(devices.begin() + 1, devices.end(), [](const CaptureDevice &device) {
            return device.kind == Kind::Input;
        });
    } else {
        for (const CardCapture &card : inventory.cards) {
            devices.push_back(cardDevice(card));
        }
    }
    return devices;
}

CaptureInventory takeCaptureInventory(std::chrono::milliseconds serverWait)
{
    CaptureInventory inventory { alsaNames(), std::nullopt, {} };
    // Without a route the server's sources could not be opened through ALSA, so it is not asked
    // and costs no wait.
    if (serverRoute(inventory.alsaNames)) {
        inventory.serverSources = ServerQuestion(serverWait).sources();
    }
    // True both when there was no route and when the server gave no full answer.
    if (!inventory.serverSources) {
        inventory.cards = cardCaptures();
    }
    return inventory;
}

} // namespace pipirun::sound
