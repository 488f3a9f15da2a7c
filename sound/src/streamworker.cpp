#include <pipirun/sound/streamworker.h>

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <utility>
#include <vector>

// alsa-lib's error.h declares it outside its extern "C" block, which gives
// C++ callers a name that the library does not have.
namespace alsa {
extern "C" snd_local_error_handler_t snd_lib_error_set_local(snd_local_error_handler_t func);
}

namespace pipirun::sound {

namespace {

// alsa-lib prints its errors to standard error; the layer reports them
// itself. This handler serves the worker's thread alone and leaves the
// process's own as it is.
void ignoreAlsaError(const char *, int, const char *, int, const char *, va_list) { }

} // namespace

void WorkerLink::progressed(Clock::time_point at)
{
    const std::lock_guard lock(mutex_);
    if (at > lastProgress_) {
        lastProgress_ = at;
    }
    changed_.notify_all();
}

bool WorkerLink::rest(Clock::duration duration)
{
    std::unique_lock lock(mutex_);
    resting_ = true;
    changed_.notify_all();
    const bool stopped = changed_.wait_for(lock, duration, [this] { return stopRequested_; });
    resting_ = false;
    lastProgress_ = std::max(lastProgress_, Clock::now());
    changed_.notify_all();
    return !stopped;
}

bool WorkerLink::stopRequested() const
{
    const std::lock_guard lock(mutex_);
    return stopRequested_;
}

void WorkerLink::deliver(const std::function<void()> &handler)
{
    const std::lock_guard lock(deliveryMutex_);
    if (deliveryOpen_) {
        handler();
    }
}

Clock::time_point WorkerLink::deadline() const
{
    // A thread that rests is not held by the sound client.
    return (resting_ ? Clock::now() : lastProgress_) + kStallTimeout;
}

template<class Predicate>
bool WorkerLink::waitWhileProgressing(std::unique_lock<std::mutex> &lock, Predicate done,
                                      Clock::time_point giveUpAt)
{
    while (!done()) {
        const Clock::time_point until = std::min(deadline(), giveUpAt);
        if (Clock::now() >= until) {
            return false;
        }
        changed_.wait_until(lock, until);
    }
    return true;
}

StreamWorker::StreamWorker()
    : link_(std::make_shared<WorkerLink>())
    , thread_([link = link_] { run(link); })
{
}

StreamWorker::~StreamWorker()
{
    stop();
    bool ended = false;
    {
        const std::lock_guard lock(link_->mutex_);
        ended = link_->ended_;
    }
    if (ended) {
        thread_.join(); // it has only to return
    } else {
        thread_.detach();
    }
}

void StreamWorker::run(const std::shared_ptr<WorkerLink> &link)
{
    alsa::snd_lib_error_set_local(&ignoreAlsaError);
    std::unique_lock lock(link->mutex_);
    for (;;) {
        link->changed_.wait(lock,
                            [&link] { return !link->tasks_.empty() || link->stopRequested_; });
        if (link->stopRequested_) {
            break;
        }
        WorkerTask task = std::move(link->tasks_.front());
        link->tasks_.pop_front();
        lock.unlock();
        task(*link);
        task = nullptr; // what it holds goes here, on this thread
        lock.lock();
        ++link->finished_;
        link->changed_.notify_all();
    }
    // What the tasks and the owner left to this thread goes here too.
    std::deque<WorkerTask> dropped = std::move(link->tasks_);
    lock.unlock();
    dropped.clear();
    lock.lock();
    link->ended_ = true;
    link->changed_.notify_all();
}

std::uint64_t StreamWorker::enqueue(WorkerTask task)
{
    std::unique_lock lock(link_->mutex_);
    if (link_->stopRequested_) {
        return link_->posted_; // never run; what it holds goes at once
    }
    link_->tasks_.push_back(std::move(task));
    link_->changed_.notify_all();
    return ++link_->posted_;
}

void StreamWorker::post(WorkerTask task)
{
    enqueue(std::move(task));
}

bool StreamWorker::waitForTask(std::uint64_t ticket)
{
    std::unique_lock lock(link_->mutex_);
    return link_->waitWhileProgressing(lock, [this, ticket] {
        return link_->finished_ >= ticket || link_->stopRequested_;
    }) && link_->finished_ >= ticket;
}

bool StreamWorker::isBusy() const
{
    const std::lock_guard lock(link_->mutex_);
    return link_->finished_ < link_->posted_ && !link_->ended_;
}

void StreamWorker::release(std::shared_ptr<void> object)
{
    post([object = std::move(object)](WorkerLink &) {});
}

void StreamWorker::stop()
{
    {
        const std::lock_guard lock(link_->deliveryMutex_);
        link_->deliveryOpen_ = false;
    }
    const std::lock_guard lock(link_->mutex_);
    link_->stopRequested_ = true;
    link_->changed_.notify_all();
}

bool StreamWorker::awaitEnd(Clock::duration atMost)
{
    const Clock::time_point now = Clock::now();
    const Clock::time_point giveUpAt
        = atMost >= Clock::time_point::max() - now ? Clock::time_point::max() : now + atMost;
    std::unique_lock lock(link_->mutex_);
    return link_->waitWhileProgressing(
        lock, [this] { return link_->ended_; }, giveUpAt);
}

} // namespace pipirun::sound
