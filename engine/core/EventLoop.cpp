/*
 * Runs a single-threaded event loop. Timers live in a map keyed by id and are ordered by a
 * min-heap of (due time, sequence, id) entries. Those entries are left stale on clear or
 * reschedule rather than being searched for and removed. Tasks posted from any thread wait in a
 * mutex-guarded inbox, with a condition variable for wake-ups. runOnce drains microtasks, posted
 * tasks and due timers, then may wait for the next timer, a post or stop; runUntil repeats it.
 * Each loop registers itself as the thread's current loop when constructed and drains leftover
 * work before unregistering when destroyed.
 */
#include "engine/core/EventLoop.h"

#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace korvanix {
namespace {

// Loops nest like a stack: each constructor saves the previous current loop in mPrevious, and the
// destructor restores it.
thread_local EventLoop* tCurrentLoop = nullptr;

// NaN and negative delays behave like 0, as browser timers do.
double clampDelay(double ms) { return ms > 0.0 ? ms : 0.0; }

// Shutdown work can schedule more work (a destroyed coroutine releases a lock whose next owner then resumes and
// sleeps again...). Each round makes progress; this bounds a pathological cycle.
constexpr int kMaxShutdownRounds = 1000;

} // namespace

EventLoop::EventLoop() : mOwnClock(std::make_unique<RealClock>()), mClock(*mOwnClock), mVirtualClock(nullptr) {
    mPrevious = tCurrentLoop;
    tCurrentLoop = this;
}

// A VirtualClock is detected here so that waitIdle can move its time forward instead of waiting.
EventLoop::EventLoop(Clock& clock) : mClock(clock), mVirtualClock(dynamic_cast<VirtualClock*>(&clock)) {
    mPrevious = tCurrentLoop;
    tCurrentLoop = this;
}

EventLoop::~EventLoop() {
    for (int round = 0;; ++round) {
        Microtasks::drain();
        // Taken out of the members first, so timers or posts created while the old callbacks are
        // destroyed land in fresh containers and are found in the next round.
        auto timers = std::exchange(mTimers, {});
        mHeap = {};
        std::vector<Task> inbox;
        {
            std::lock_guard lock(mInboxMutex);
            inbox.swap(mInbox);
        }
        if (timers.empty() && inbox.empty()) {
            break;
        }
        if (round == kMaxShutdownRounds) {
            logWarn("EventLoop: work kept rescheduling itself during shutdown; dropping it");
            break;
        }
        // Dropping callbacks may destroy coroutines, whose destructors may set timers or settle promises.
        timers.clear();
        inbox.clear();
    }
    // Restored only when this loop is still current, so destroying loops out of order leaves the
    // newer one registered.
    if (tCurrentLoop == this) {
        tCurrentLoop = mPrevious;
    }
}

EventLoop* EventLoop::current() { return tCurrentLoop; }

// A negative interval marks a one-shot timer.
EventLoop::TimerId EventLoop::setTimeout(Task fn, double delayMs) { return addTimer(std::move(fn), delayMs, -1.0); }

EventLoop::TimerId EventLoop::setInterval(Task fn, double intervalMs) {
    // Clamped here, so a NaN or negative interval repeats with a 0 ms period.
    double interval = clampDelay(intervalMs);
    return addTimer(std::move(fn), interval, interval);
}

EventLoop::TimerId EventLoop::addTimer(Task fn, double delayMs, double intervalMs) {
    TimerId id = mNextTimerId++;
    Timer& timer = mTimers.emplace(id, Timer{std::move(fn), intervalMs, 0}).first->second;
    schedule(id, timer, nowMs() + clampDelay(delayMs));
    return id;
}

void EventLoop::schedule(TimerId id, Timer& timer, double dueMs) {
    // Every scheduling takes a fresh sequence number. Heap entries whose seq no longer matches the
    // timer's are stale and skipped.
    timer.seq = mNextSeq++;
    mHeap.push(HeapEntry{dueMs, timer.seq, id});
}

bool EventLoop::clearTimer(TimerId id) {
    // The heap entry goes stale and is skipped when it reaches the top.
    return mTimers.erase(id) > 0;
}

// Callable from any thread; notify_one wakes a loop waiting in waitIdle.
void EventLoop::post(Task fn) {
    {
        std::lock_guard lock(mInboxMutex);
        mInbox.push_back(std::move(fn));
    }
    mInboxSignal.notify_one();
}

void EventLoop::stop() {
    {
        // Set under the mutex so a loop about to wait cannot miss the wake-up.
        std::lock_guard lock(mInboxMutex);
        mStopRequested = true;
    }
    mInboxSignal.notify_all();
}

// Every task is followed by a microtask drain, so promise continuations it triggered run before
// the next task or timer. Exceptions are logged, not propagated.
void EventLoop::runTask(Task& task, const char* what) {
    try {
        task();
    } catch (...) {
        logError("Uncaught exception in {}: {}", what, detail::describeException(std::current_exception()));
    }
    Microtasks::drain();
}

bool EventLoop::runPosted() {
    std::vector<Task> tasks;
    {
        std::lock_guard lock(mInboxMutex);
        tasks.swap(mInbox);
    }
    for (auto& task : tasks) {
        runTask(task, "posted task");
    }
    return !tasks.empty();
}

bool EventLoop::runDueTimers() {
    const double now = nowMs();
    // Entries scheduled during this pass, including rescheduled intervals, have seq >= cutoff and
    // wait for the next call. This keeps a 0 ms interval, or a timer that sets another 0 ms timer,
    // from spinning this loop forever.
    const std::uint64_t cutoff = mNextSeq;
    bool ran = false;
    while (!mHeap.empty()) {
        const HeapEntry top = mHeap.top();
        if (top.dueMs > now || top.seq >= cutoff) {
            break;
        }
        mHeap.pop();
        auto it = mTimers.find(top.id);
        if (it == mTimers.end() || it->second.seq != top.seq) {
            continue;
        }
        ran = true;
        Task fn = std::move(it->second.fn);
        const double interval = it->second.intervalMs;
        if (interval < 0.0) {
            // Erased before running, so a clearTimer on its own id from inside the callback
            // returns false.
            mTimers.erase(it);
            runTask(fn, "timer");
            continue;
        }
        // The callback may set or clear timers (rehashing the map), so look the timer up again afterwards.
        runTask(fn, "interval");
        auto again = mTimers.find(top.id);
        if (again != mTimers.end() && again->second.seq == top.seq) {
            again->second.fn = std::move(fn);
            // Missed ticks are skipped, not replayed. With interval 10, due 100 and the callback
            // ending at 125, due 110 has already passed, so the next run is at 135.
            double due = top.dueMs + interval;
            double current = nowMs();
            if (due <= current && interval > 0.0) {
                due = current + interval;
            }
            // With a 0 interval and an overdue time, max makes the next due time equal to now.
            schedule(top.id, again->second, std::max(due, current));
        }
    }
    return ran;
}

std::optional<double> EventLoop::nextDueMs() {
    while (!mHeap.empty()) {
        const HeapEntry& top = mHeap.top();
        auto it = mTimers.find(top.id);
        if (it != mTimers.end() && it->second.seq == top.seq) {
            return top.dueMs;
        }
        // Stale entries are popped here so the wait targets a live timer.
        mHeap.pop();
    }
    return std::nullopt;
}

bool EventLoop::inboxEmpty() {
    std::lock_guard lock(mInboxMutex);
    return mInbox.empty();
}

void EventLoop::waitIdle(double maxWaitMs) {
    const std::optional<double> next = nextDueMs();
    const double now = nowMs();
    double waitMs = maxWaitMs;
    if (next) {
        // With a virtual clock nothing waits: time jumps to the next due time, capped at now plus
        // maxWaitMs. For example, now 0, next due 50 and max 20 set the clock to 20.
        if (mVirtualClock) {
            double target = std::min(*next, now + maxWaitMs);
            if (target > now) {
                mVirtualClock->set(target);
            }
            return;
        }
        waitMs = std::min(waitMs, std::max(0.0, *next - now));
    }
    // Zero, negative or NaN waits return at once.
    if (!(waitMs > 0.0)) {
        return;
    }
    std::unique_lock lock(mInboxMutex);
    // The predicate guards against spurious wake-ups and catches a post or stop that arrived
    // before the wait began.
    auto wake = [this] { return !mInbox.empty() || mStopRequested; };
    // An infinite limit waits with no timeout, ended only by a post or stop.
    if (std::isinf(waitMs)) {
        mInboxSignal.wait(lock, wake);
    } else {
        mInboxSignal.wait_for(lock, std::chrono::duration<double, std::milli>(waitMs), wake);
    }
}

bool EventLoop::runOnce(double maxWaitMs) {
    // Pending microtasks count as work, even though drain runs them before posted tasks.
    bool worked = Microtasks::pending() > 0;
    Microtasks::drain();
    worked = runPosted() || worked;
    worked = runDueTimers() || worked;
    // Does not wait after doing work, so the caller loops again and picks up anything that work
    // scheduled.
    if (worked || !(maxWaitMs > 0.0) || mStopRequested) {
        return worked;
    }
    waitIdle(maxWaitMs);
    worked = runPosted() || worked;
    worked = runDueTimers() || worked;
    return worked;
}

bool EventLoop::runUntil(const std::function<bool()>& done, double idleLimitMs) {
    while (!done()) {
        // The stop flag is consumed here, so a later runUntil call runs again.
        if (mStopRequested.exchange(false)) {
            return false;
        }
        bool worked = runOnce(idleLimitMs);
        // With a finite idle limit, no timers left and an empty inbox, the loop returns false
        // instead of idling again.
        if (!worked && !std::isinf(idleLimitMs) && mTimers.empty() && inboxEmpty() && !done()) {
            return false;
        }
    }
    return true;
}

// Runs until stop() is called, since done() never returns true.
void EventLoop::run() { runUntil([] { return false; }); }

Promise<void> sleep(double ms) {
    EventLoop* loop = EventLoop::current();
    require<InvalidStateException>(loop != nullptr, "sleep() needs an EventLoop on the calling thread");
    Deferred<void> wake;
    Promise<void> promise = wake.promise();
    // The deferred is captured by copy and resolved when the timeout fires; the returned promise
    // settles then.
    loop->setTimeout([wake]() mutable { wake.resolve(); }, ms);
    return promise;
}

} // namespace korvanix
