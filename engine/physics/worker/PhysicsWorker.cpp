/*
 * Runs a PhysicsWorld on a background thread that reads from a locked inbox deque and writes
 * results to a locked outbox vector. The constructor starts run() at once. run() builds the world,
 * queues Ready or Fatal, and then loops. Each pass waits on mInSignal, swaps out the whole inbox,
 * handles that batch outside the lock, adds the batch size to mHandled and wakes waitIdle. The
 * mPosted and mHandled counters, both guarded by mInMutex, let waitIdle tell when a snapshot of
 * posts is done.
 */
#include "engine/physics/worker/PhysicsWorker.h"

#include "engine/core/Logger.h"
#include "engine/physics/worker/PhysicsWorld.h"

#include <chrono>
#include <exception>
#include <memory>

namespace korvanix::physics {

PhysicsWorker::PhysicsWorker(Ticking ticking, Notify notify) : mTicking(ticking), mNotify(std::move(notify)) {
    // The thread starts in the body, after every member it touches (queues, mutexes, flags) has
    // been constructed.
    mThread = std::thread([this] { run(); });
}

PhysicsWorker::~PhysicsWorker() {
    {
        // mStopping is set under the lock so the worker cannot check its wait predicate and then
        // sleep through the notify. Messages still in the inbox are dropped, because run() breaks
        // before swapping it out.
        std::lock_guard lock(mInMutex);
        mStopping = true;
    }
    mInSignal.notify_all();
    if (mThread.joinable()) mThread.join();
}

void PhysicsWorker::post(msg::ToWorker message) {
    {
        std::lock_guard lock(mInMutex);
        mInbox.push_back(std::move(message));
        // mPosted is counted under the same lock as the push, so the target that waitIdle
        // snapshots always matches what is in the inbox.
        ++mPosted;
    }
    // notify_one is enough because the worker thread is the only waiter on mInSignal.
    mInSignal.notify_one();
}

void PhysicsWorker::post(std::vector<msg::ToWorker> messages) {
    // An empty vector returns early, so it never wakes the worker; a non-empty one costs one lock
    // and one wake.
    if (messages.empty()) return;
    {
        std::lock_guard lock(mInMutex);
        for (auto& m : messages) mInbox.push_back(std::move(m));
        mPosted += messages.size();
    }
    mInSignal.notify_one();
}

std::vector<msg::ToMain> PhysicsWorker::takeMessages() {
    std::vector<msg::ToMain> out;
    std::lock_guard lock(mOutMutex);
    // The swap leaves the outbox empty, so the worker's next send sees the empty-to-non-empty
    // transition and calls notify again.
    out.swap(mOutbox);
    return out;
}

void PhysicsWorker::waitIdle() {
    std::unique_lock lock(mInMutex);
    // Only messages posted before this point are waited for. For example, with 3 posted and 2
    // handled, it returns when the batch holding the third is done. Because mStarted is also
    // required, it returns only after Ready or Fatal is queued.
    std::uint64_t target = mPosted;
    mIdleSignal.wait(lock, [&] { return (mStarted && mHandled >= target) || mStopping; });
}

void PhysicsWorker::send(msg::ToMain&& message) {
    bool wasEmpty;
    {
        std::lock_guard lock(mOutMutex);
        wasEmpty = mOutbox.empty();
        mOutbox.push_back(std::move(message));
    }
    // Notify fires once per burst, on the first message after the queue was emptied. It runs after
    // mOutMutex is released, so takeMessages is never blocked while it runs.
    if (wasEmpty && mNotify) mNotify();
}

void PhysicsWorker::run() {
    // Nothing thrown here may leave the thread: it would end the process.
    using Clock = std::chrono::steady_clock;
    std::unique_ptr<PhysicsWorld> world;
    try {
        // The world's output goes through send(), so everything it emits lands in the outbox in
        // order. The world is built with soft bodies enabled.
        world = std::make_unique<PhysicsWorld>([this](msg::ToMain&& m) { send(std::move(m)); }, true);
        send(msg::Ready{});
    } catch (const std::exception& e) {
        logError("[PHYSICS] The physics world could not be created: {}", e.what());
        // The world stays null, but the loop still runs, so messages are counted as handled and
        // waitIdle cannot hang.
        send(msg::Fatal{e.what()});
    } catch (...) {
        send(msg::Fatal{"unknown error"});
    }
    {
        std::lock_guard lock(mInMutex);
        // mStarted is set only after Ready or Fatal was queued, so a returning waitIdle guarantees
        // that message is waiting in the outbox.
        mStarted = true;
    }
    mIdleSignal.notify_all();

    const auto start = Clock::now();
    // The period is 1/60 s converted to the clock's tick type, about 16.67 ms.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    auto nextTick = start + period;
    std::deque<msg::ToWorker> batch;
    for (;;) {
        {
            std::unique_lock lock(mInMutex);
            if (mTicking == Ticking::Timer) {
                // This wait also returns at the deadline with an empty inbox; the batch is then
                // empty and only the tick check below runs.
                mInSignal.wait_until(lock, nextTick, [&] { return mStopping || !mInbox.empty(); });
            } else {
                mInSignal.wait(lock, [&] { return mStopping || !mInbox.empty(); });
            }
            if (mStopping) break;
            // The batch is empty here, so the swap hands over every queued message and lets post()
            // proceed while the batch is handled.
            batch.swap(mInbox);
        }
        // The count includes messages ignored for lack of a world, so mHandled still reaches
        // mPosted.
        std::uint64_t count = batch.size();
        for (auto& message : batch) {
            if (world) {
                world->handle(std::move(message));
            } else if (std::holds_alternative<msg::Raycast>(message)) {
                // Without a world a query still gets its answer: no hit.
                const auto& q = std::get<msg::Raycast>(message);
                send(msg::RaycastResult{q.requestId, q.many ? Value::array() : Value::object({{"hit", false}})});
            } else if (std::holds_alternative<msg::ConvexSweepTest>(message)) {
                const auto& q = std::get<msg::ConvexSweepTest>(message);
                send(msg::ConvexSweepTestResult{q.requestId, q.many ? Value::array() : Value::object({{"hit", false}})});
            }
        }
        batch.clear();
        // A timeout pass handles nothing and wakes no waiter.
        if (count) {
            {
                std::lock_guard lock(mInMutex);
                mHandled += count;
            }
            mIdleSignal.notify_all();
        }
        if (mTicking == Ticking::Timer && world) {
            auto now = Clock::now();
            if (now >= nextTick) {
                // The world gets seconds since this thread started and works out the elapsed time
                // itself. If a pass runs 50 ms after start with nextTick at 16.67 ms, the
                // increment gives 33.3 ms, which is still past, so the next tick moves to 66.67
                // ms.
                world->tick(std::chrono::duration<double>(now - start).count());
                nextTick += period;
                // A late tick is not caught up in a burst: the world's sub-steps already cover the gap.
                if (nextTick <= now) nextTick = now + period;
            }
        }
    }
    try {
        // The world is destroyed on the thread that created it, and a throwing destructor is only
        // logged.
        world.reset();
    } catch (...) {
        logError("[PHYSICS] Error while freeing the physics world");
    }
    // Releases waitIdle callers blocked during shutdown, whose predicate accepts mStopping.
    mIdleSignal.notify_all();
}

} // namespace korvanix::physics
