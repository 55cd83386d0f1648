#pragma once
// The physics thread: owns a PhysicsWorld on its own std::thread and talks to the main thread only through two
// ordered queues of messages. With `Ticking::Timer` the thread ticks the world every 1/60 s of its own clock;
// with `Ticking::Manual` it ticks only when told (tick()), in order with the other messages, which is how tests
// and benchmarks drive it deterministically.
//
// Threads: post(), tick(), takeMessages() and waitIdle() are called from the owning (main) thread. `notify`
// runs on the physics thread whenever the outgoing queue goes from empty to non-empty; it must only hand work
// to the main thread (EventLoop::post). The destructor stops and joins the thread.

#include "engine/physics/worker/PhysicsMessages.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvanix::physics {

class PhysicsWorker {
public:
    enum class Ticking { Timer, Manual };
    using Notify = std::function<void()>;

    explicit PhysicsWorker(Ticking ticking, Notify notify = {});
    ~PhysicsWorker();
    PhysicsWorker(const PhysicsWorker&) = delete;
    PhysicsWorker& operator=(const PhysicsWorker&) = delete;

    void post(msg::ToWorker message);
    void post(std::vector<msg::ToWorker> messages);
    // Manual ticking: one tick at worker clock `now` (seconds), after every message posted before it.
    void tick(double now) { post(msg::Tick{now}); }
    // Everything the worker has sent since the last call, in order.
    std::vector<msg::ToMain> takeMessages();
    // Blocks until every message posted so far has been handled (tests and benchmarks).
    void waitIdle();

private:
    void run();
    void send(msg::ToMain&& message);

    Ticking mTicking;
    Notify mNotify;

    std::mutex mInMutex;
    std::condition_variable mInSignal;
    std::condition_variable mIdleSignal;
    std::deque<msg::ToWorker> mInbox;
    std::uint64_t mPosted = 0;    // messages posted so far
    std::uint64_t mHandled = 0;   // messages handled so far
    bool mStopping = false;
    bool mStarted = false;        // the world was made (or failed) and Ready or Fatal was sent

    std::mutex mOutMutex;
    std::vector<msg::ToMain> mOutbox;

    std::thread mThread;
};

} // namespace korvanix::physics
