#include "capturelistener.h"

#include <pipirun/paging/chime.h>

#include <pipirun/capture.h>
#include <pipirun/receiver.h>

#include <cerrno>
#include <utility>

namespace pipirun {

namespace {

// The window says what went wrong in its own words; the sound system's, in English, go to
// standard error.
constexpr std::pair<int, const char16_t *> kFailureTexts[] = {
    { ENOENT, u"デバイスが見つかりません" },
    { ENODEV, u"デバイスが見つかりません" },
    { ENXIO, u"デバイスが見つかりません" },
    { EBUSY, u"ほかのプログラムが使っています" },
    { EACCES, u"使う権限がありません" },
    { EPERM, u"使う権限がありません" },
    { ECONNREFUSED, u"サウンドサーバーにつながりません" },
    { EHOSTDOWN, u"サウンドサーバーにつながりません" },
    { EIO, u"デバイスが応えません" },
    { EINVAL, u"このデバイスからは録音できません" },
};

QString failureText(int error)
{
    for (const auto &[number, text] : kFailureTexts) {
        if (number == error) {
            return QString::fromUtf16(text);
        }
    }
    return error == 0 ? QStringLiteral("音声システムのエラーです")
                      : QStringLiteral("音声システムのエラーです（番号 %1）").arg(error);
}

} // namespace

CaptureListener::CaptureListener(QObject *parent)
    : QObject(parent)
{
}

// No handler runs once the receiver has stopped, so none outlives this object.
CaptureListener::~CaptureListener()
{
    stop();
}

template<class Call> void CaptureListener::later(unsigned generation, Call call)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, call = std::move(call)] {
            if (generation == generation_) {
                call();
            }
        },
        Qt::QueuedConnection);
}

void CaptureListener::start(const QString &device)
{
    stop();
    device_ = device;
    lastWarning_.clear();
    const unsigned generation = ++generation_;
    pipirun::LiveReceiver::Handlers handlers {
        .onDigit =
            [this, generation](const pipirun::HeardDigit &heard) {
                later(generation, [this, digit = heard.digit] { emit digitHeard(digit); });
            },
        .onLevel
        = [this, generation](
              float peak) { later(generation, [this, peak] { emit levelChanged(peak); }); },
        .onListening =
            [this, generation] {
                later(generation, [this] {
                    state_ = State::Listening;
                    emit started();
                });
            },
        .onLost =
            [this, generation](const pipirun::CaptureLoss &loss) {
                later(generation,
                      [this, stalled = loss.kind == pipirun::CaptureLoss::Kind::Stalled,
                       reason = QString::fromStdString(loss.reason), error = loss.error,
                       retryIn = loss.retryIn] {
                          state_ = State::Reopening;
                          emit levelChanged(0.0f);
                          emit lost(stalled, failureText(error), retryIn);
                          warnOnce(reason);
                      });
            },
        .onError =
            [this, generation](const std::string &reason) {
                later(generation, [this, text = QString::fromStdString(reason)] {
                    stop();
                    emit levelChanged(0.0f);
                    emit failed(failureText(0));
                    warnOnce(text);
                });
            },
    };
    receiver_ = std::make_unique<pipirun::LiveReceiver>(
        device.toStdString(), std::move(handlers),
        pipirun::LiveReceiver::Options {
            .rejectedTonesHz = { pipirun::kChimeTonesHz.begin(), pipirun::kChimeTonesHz.end() },
            // A pager must never give up: a server not yet up at login is waited for.
            .retryFirstOpen = true,
        });
    state_ = State::Starting;
    receiver_->start();
}

void CaptureListener::stop()
{
    ++generation_;
    state_ = State::Stopped;
    // Returns at once: a device that a hung sound server holds closes on the
    // capture's own thread.
    receiver_.reset();
}

// A device that stays away is tried again and again, each time for the same reason.
void CaptureListener::warnOnce(const QString &reason)
{
    if (reason == lastWarning_) {
        return;
    }
    lastWarning_ = reason;
    qWarning("pipirun-pager: %s", qUtf8Printable(reason));
}

} // namespace pipirun
