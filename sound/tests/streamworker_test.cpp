// The worker's promises to its owner: answers come back while the stream
// progresses, a stalled task is left behind with what it holds, and nothing
// of the owner's runs after stop().
#include <pipirun/sound/streamworker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using pipirun::sound::kStallTimeout;
using pipirun::sound::StreamWorker;
using pipirun::sound::WorkerLink;

// Where an object was destroyed.
struct ThreadRecorder
{
    explicit ThreadRecorder(std::promise<std::thread::id> &destroyedOn)
        : destroyedOn(destroyedOn)
    {
    }
    ~ThreadRecorder() { destroyedOn.set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id> &destroyedOn;
};

TEST(StreamWorker, CallsAnswerInTheOrderPosted)
{
    StreamWorker worker;
    auto order = std::make_shared<std::vector<int>>();
    worker.post([order](WorkerLink &) { order->push_back(1); });
    const std::optional<int> answer = worker.call([order](WorkerLink &) {
        order->push_back(2);
        return 42;
    });
    ASSERT_EQ(answer, 42);
    EXPECT_EQ(*order, (std::vector<int> { 1, 2 }));
}

// Progress and rest each keep the owner waiting past the stall timeout.
TEST(StreamWorker, WaitsForATaskThatKeepsProgressingOrRests)
{
    StreamWorker worker;
    const auto longerThanAStall = kStallTimeout + 600ms;
    EXPECT_EQ(worker.call([&](WorkerLink &link) {
        for (auto end = std::chrono::steady_clock::now() + longerThanAStall;
             std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            link.progressed();
        }
        return 1;
    }),
              1);
    EXPECT_EQ(worker.call([&](WorkerLink &link) { return link.rest(longerThanAStall) ? 2 : 0; }),
              2);
}

// The task stands for a stream held inside a hung sound client: the owner
// gets no answer and leaves; the task later ends with all it holds intact.
TEST(StreamWorker, LeavesAStalledTaskBehindWithWhatItHolds)
{
    std::promise<void> serverAnswers;
    std::shared_future<void> answered = serverAnswers.get_future().share();
    std::promise<std::thread::id> destroyedOn;
    std::future<std::thread::id> destroyed = destroyedOn.get_future();
    {
        StreamWorker worker;
        auto held = std::make_shared<ThreadRecorder>(destroyedOn);
        const std::optional<bool> answer = worker.call([held, answered](WorkerLink &) {
            answered.wait();
            return held != nullptr;
        });
        EXPECT_FALSE(answer.has_value());
        EXPECT_FALSE(worker.awaitEnd());
    }
    serverAnswers.set_value();
    ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);
    EXPECT_NE(destroyed.get(), std::this_thread::get_id());
}

// What closes a device goes on the worker's thread, whether it was handed
// over, queued or still running when the worker stopped.
TEST(StreamWorker, LetsGoOfWhatItHoldsOnItsOwnThread)
{
    std::promise<std::thread::id> released, queued;
    std::future<std::thread::id> releasedOn = released.get_future();
    std::future<std::thread::id> queuedOn = queued.get_future();
    std::thread::id workerThread;
    {
        StreamWorker worker;
        workerThread = *worker.call([](WorkerLink &) { return std::this_thread::get_id(); });
        worker.post([](WorkerLink &link) {
            while (!link.stopRequested()) {
                link.rest(10ms);
            }
        });
        worker.post([object = std::make_shared<ThreadRecorder>(queued)](WorkerLink &) {});
        worker.release(std::make_shared<ThreadRecorder>(released));
        worker.stop();
        EXPECT_TRUE(worker.awaitEnd());
    }
    EXPECT_EQ(releasedOn.get(), workerThread);
    EXPECT_EQ(queuedOn.get(), workerThread);
}

TEST(StreamWorker, DeliversNothingAfterStop)
{
    std::atomic<int> delivered = 0;
    StreamWorker worker;
    std::promise<void> stopped;
    std::shared_future<void> stopSeen = stopped.get_future().share();
    worker.post([&delivered, stopSeen](WorkerLink &link) {
        link.deliver([&] { ++delivered; });
        stopSeen.wait();
        link.deliver([&] { ++delivered; });
    });
    // The first delivery has happened once the task waits.
    while (delivered == 0) {
        std::this_thread::sleep_for(1ms);
    }
    worker.stop();
    stopped.set_value();
    EXPECT_TRUE(worker.awaitEnd());
    EXPECT_EQ(delivered, 1);
}

TEST(StreamWorker, RunsNoTaskPostedAfterStop)
{
    StreamWorker worker;
    worker.stop();
    EXPECT_FALSE(worker.call([](WorkerLink &) { return true; }).has_value());
    EXPECT_FALSE(worker.isBusy());
    EXPECT_TRUE(worker.awaitEnd());
}

} // namespace
