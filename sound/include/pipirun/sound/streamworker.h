// A thread that runs one stream's calls into the sound client, which a hung
// sound server can hold for the client's own 30 s. Its owner never waits
// past the stall deadline: it leaves the thread behind, and the thread keeps
// what it touches alive until it returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include <pipirun/sound/timing.h>

namespace pipirun::sound {

class WorkerLink;
using WorkerTask = std::function<void(WorkerLink &)>;

// What a worker's thread shares with its owner; the thread holds it for as
// long as it runs.
class WorkerLink
{
public:
    // The stream has shown progress: the stall deadline moves on.
    void progressed(Clock::time_point at = Clock::now());
    // Waits `duration` by choice, which is no stall; false when the owner
    // asked the worker to stop meanwhile.
    bool rest(Clock::duration duration);
    bool stopRequested() const;
    // Calls `handler` (the owner's code) unless the owner has stopped the
    // worker; stop() waits for a handler under way, so none runs after it.
    void deliver(const std::function<void()> &handler);

private:
    friend class StreamWorker;

    Clock::time_point deadline() const; // with mutex_ held
    // Waits until `done` holds or the deadline passes; false at the deadline.
    template<class Predicate>
    bool waitWhileProgressing(std::unique_lock<std::mutex> &lock, Predicate done,
                              Clock::time_point giveUpAt = Clock::time_point::max());

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point lastProgress_ = Clock::now();
    bool resting_ = false;
    std::deque<WorkerTask> tasks_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool stopRequested_ = false;
    bool ended_ = false;
    std::mutex deliveryMutex_;
    bool deliveryOpen_ = true;
};

class StreamWorker
{
public:
    // Starts the thread, and with it the stall clock. Throws std::system_error
    // when no thread can be had.
    StreamWorker();
    // Stops the worker without waiting for its thread.
    ~StreamWorker();
    StreamWorker(const StreamWorker &) = delete;
    StreamWorker &operator=(const StreamWorker &) = delete;

    WorkerLink &link() { return *link_; }

    // Runs `task` on the thread after those posted before it; returns at once.
    void post(WorkerTask task);
    // Runs `task` and returns what it returns, or nothing when the stream
    // stalled first or the worker was stopped; a stalled task is left running.
    template<class Task>
    auto call(Task task) -> std::optional<std::invoke_result_t<Task &, WorkerLink &>>;
    // Whether a task posted is still waiting or running.
    bool isBusy() const;
    // Hands `object` to the thread, which lets go of it when it ends: what
    // closes a device must not close it on the owner's thread.
    void release(std::shared_ptr<void> object);

    // Drops the tasks not yet started and tells the running one to end
    // (WorkerLink::stopRequested()). Returns at once; no handler runs after it.
    void stop();
    // Waits for the thread to end while the stream shows progress, and no
    // longer than `atMost`; false when it was left behind.
    bool awaitEnd(Clock::duration atMost = Clock::duration::max());

private:
    static void run(const std::shared_ptr<WorkerLink> &link);
    std::uint64_t enqueue(WorkerTask task); // the task's ticket
    bool waitForTask(std::uint64_t ticket);

    std::shared_ptr<WorkerLink> link_;
    std::thread thread_;
};

template<class Task>
auto StreamWorker::call(Task task) -> std::optional<std::invoke_result_t<Task &, WorkerLink &>>
{
    using Result = std::invoke_result_t<Task &, WorkerLink &>;
    auto result = std::make_shared<std::optional<Result>>();
    const std::uint64_t ticket = enqueue(
        [task = std::move(task), result](WorkerLink &link) mutable { *result = task(link); });
    if (!waitForTask(ticket)) {
        return std::nullopt;
    }
    return std::move(*result);
}

} // namespace pipirun::sound
