#pragma once
// The main thread's event loop: timers on a min-heap, an inbox that other threads post to, and the microtask
// queue drained after every task. Everything except post() and stop() must be called on the loop's own thread.
//
// Each runOnce() runs the posted inbox, then the timers that are due, draining microtasks after every task. When
// there is nothing to do it waits: on a RealClock until the next timer or a post() wakes it; on a VirtualClock
// it jumps the clock straight to the next timer (so a 10 s grace period takes no real time), and only when no
// timer is left does it block, in real time, for posted work.
//
// The loop installs itself as EventLoop::current() of the constructing thread and restores the previous one when
// destroyed (loops nest like scopes). Destroying the loop first lets already scheduled microtasks finish, then
// drops its timers and posted tasks; coroutines waiting on them are destroyed (see PromiseState.h). Threads that
// post must be stopped before the loop is destroyed.

#include "engine/core/Clock.h"
#include "engine/core/Microtasks.h"
#include "engine/core/Promise.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace korvanix {

class EventLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;  // 0 is never a valid id
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    // A loop on its own RealClock.
    EventLoop();
    // A loop on `clock`, which must outlive it.
    explicit EventLoop(Clock& clock);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The loop installed on the calling thread, or null.
    static EventLoop* current();

    Clock& clock() const { return mClock; }
    double nowMs() const { return mClock.nowMs(); }

    // Runs `fn` once, `delayMs` (clamped to >= 0) from now. Timers due at the same time run in the order they
    // were set. A timer set while timers run is never run in that same round.
    TimerId setTimeout(Task fn, double delayMs);
    // Runs `fn` every `intervalMs` (clamped to >= 0) until cleared; a late loop skips missed runs instead of
    // catching up in a burst.
    TimerId setInterval(Task fn, double intervalMs);
    // False when `id` is not a live timer. Safe to call from the timer's own callback.
    bool clearTimer(TimerId id);
    std::size_t timerCount() const { return mTimers.size(); }

    // Queues `fn` to run on the loop's thread and wakes the loop. Callable from any thread. Promises and Deferreds
    // are main-thread objects: a worker's task should carry plain data and settle them once it runs here.
    void post(Task fn);

    // Runs what is ready; if nothing was, waits up to `maxWaitMs` for work and runs it. True when any task or
    // microtask ran.
    bool runOnce(double maxWaitMs = 0.0);
    // Runs until `done()` holds (true), stop() is called (false), or the loop has had no work at all (no timers,
    // nothing posted) for `idleLimitMs` of real time (false).
    bool runUntil(const std::function<bool()>& done, double idleLimitMs = kForever);
    // Runs until stop().
    void run();
    // Makes run()/runUntil() return after the current task; a stop() with no run active ends the next one at once.
    // Callable from any thread.
    void stop();

private:
    struct Timer {
        Task fn;
        double intervalMs;  // < 0 for a one-shot timer
        std::uint64_t seq;
    };
    struct HeapEntry {
        double dueMs;
        std::uint64_t seq;  // orders equal due times by scheduling order; stale when it differs from the timer's
        TimerId id;
    };
    struct Later {
        bool operator()(const HeapEntry& a, const HeapEntry& b) const {
            return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.seq > b.seq;
        }
    };

    TimerId addTimer(Task fn, double delayMs, double intervalMs);
    void schedule(TimerId id, Timer& timer, double dueMs);
    bool runPosted();
    bool runDueTimers();
    void runTask(Task& task, const char* what);
    // Due time of the earliest live timer, dropping stale heap entries on the way.
    std::optional<double> nextDueMs();
    void waitIdle(double maxWaitMs);
    bool inboxEmpty();

    std::unique_ptr<Clock> mOwnClock;
    Clock& mClock;
    VirtualClock* mVirtualClock;
    EventLoop* mPrevious;

    std::unordered_map<TimerId, Timer> mTimers;
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, Later> mHeap;
    TimerId mNextTimerId = 1;
    std::uint64_t mNextSeq = 0;

    std::mutex mInboxMutex;
    std::condition_variable mInboxSignal;
    std::vector<Task> mInbox;
    std::atomic<bool> mStopRequested{false};
};

// A promise fulfilled `ms` from now by the current thread's loop (std::logic_error without one). Clearing the loop
// (or destroying it) abandons the promise.
Promise<void> sleep(double ms);

// Test helper: runs `loop` until `promise` settles and returns its value or rethrows its rejection. Throws
// std::runtime_error when the promise can no longer settle, when the loop is stopped, or when the loop has had
// no work at all for `idleLimitMs` of real time while the promise is pending.
template <class T>
T runUntilSettled(EventLoop& loop, Promise<T> promise, double idleLimitMs = 5000.0) {
    loop.runUntil([&] { return !promise.isPending() || promise.isAbandoned(); }, idleLimitMs);
    if (promise.isPending()) {
        throw std::runtime_error(promise.isAbandoned()
                                     ? "runUntilSettled: the promise was abandoned and can never settle"
                                     : "runUntilSettled: the loop stopped or ran out of work before the promise settled");
    }
    auto& result = detail::PromiseAccess::state(promise)->result();
    detail::PromiseAccess::state(promise)->markHandled();
    if constexpr (std::is_void_v<T>) {
        result.value();
    } else if constexpr (std::is_copy_constructible_v<T>) {
        return result.value();
    } else {
        return std::move(result.value());
    }
}

} // namespace korvanix
