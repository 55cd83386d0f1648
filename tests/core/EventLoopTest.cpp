/*
 * Tests the event loop's timers, intervals, posted tasks and microtasks, using a VirtualClock in
 * the fixture and the real clock in the thread tests. runOnce runs one round of due work and
 * drains microtasks after each task. While idle the loop waits for the next timer or a post, and
 * on a virtual clock that wait moves the clock forward instead of sleeping. sleep schedules on
 * EventLoop::current(), so a loop must exist when a coroutine calls it. The thread tests check
 * post and stop from other threads, and a Watchdog turns a lost wake-up into a failure instead of
 * a hang.
 */
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvanix {
namespace {

using Trace = std::vector<std::string>;
using Stamp = std::pair<std::string, double>;

class VirtualLoopTest : public ::testing::Test {
protected:
    // Microtasks::pending() is a static query, so work left by an earlier test would show up here.
    void SetUp() override { ASSERT_EQ(Microtasks::pending(), 0u); }

    // Runs until no timer is left.
    void runAll() { loop.runUntil([&] { return loop.timerCount() == 0; }); }

    VirtualClock clock;
    // Declared after clock so the loop is built with it and destroyed before it.
    EventLoop loop{clock};
};

TEST_F(VirtualLoopTest, TimeoutsFireInDueOrderAndSameDueTimersInSetOrder) {
    std::vector<Stamp> fired;
    // Worked order: "e" (0) and "f" (-5) both fire at time 0 in set order, so a negative delay
    // acts as zero. "b" and "d" tie at 10 and also keep set order.
    const std::vector<Stamp> timers = {{"a", 30}, {"b", 10}, {"c", 20}, {"d", 10}, {"e", 0}, {"f", -5}};
    for (const auto& [name, delay] : timers) {
        // The binding is copied into the lambda so each timer keeps its own name after the loop
        // moves on.
        loop.setTimeout([&, name = name] { fired.emplace_back(name, clock.nowMs()); }, delay);
    }
    runAll();
    EXPECT_EQ(fired, (std::vector<Stamp>{{"e", 0}, {"f", 0}, {"b", 10}, {"d", 10}, {"c", 20}, {"a", 30}}));
}

TEST_F(VirtualLoopTest, ClearedTimersNeverRun) {
    Trace trace;
    EventLoop::TimerId second = 0;
    loop.setTimeout([&] {
        trace.push_back("first");
        // Both timers are due at 10, yet clearing the second from inside the first still stops it
        // from running.
        EXPECT_TRUE(loop.clearTimer(second)) << "a timer due in the same round can still be cleared";
    }, 10);
    second = loop.setTimeout([&] { trace.push_back("second"); }, 10);
    EventLoop::TimerId third = loop.setTimeout([&] { trace.push_back("third"); }, 5);
    EXPECT_TRUE(loop.clearTimer(third));
    // clearTimer returns false for an id that is already cleared and for 0.
    EXPECT_FALSE(loop.clearTimer(third));
    EXPECT_FALSE(loop.clearTimer(0));
    runAll();
    EXPECT_EQ(trace, (Trace{"first"}));
    // second was cleared inside the first callback, so this call finds nothing to clear.
    EXPECT_FALSE(loop.clearTimer(second));
}

TEST_F(VirtualLoopTest, IntervalRepeatsUntilClearedFromItsOwnCallback) {
    std::vector<double> times;
    EventLoop::TimerId id = 0;
    id = loop.setInterval([&] {
        times.push_back(clock.nowMs());
        if (times.size() == 3) {
            // Clearing its own id from inside its callback ends the repeats after the third run.
            loop.clearTimer(id);
        }
    }, 10);
    loop.setTimeout([] {}, 100);  // keeps the loop going past the interval's end
    runAll();
    EXPECT_EQ(times, (std::vector<double>{10, 20, 30}));
}

TEST_F(VirtualLoopTest, LateIntervalSkipsMissedRunsInsteadOfBursting) {
    std::vector<double> times;
    loop.setInterval([&] { times.push_back(clock.nowMs()); }, 10);
    // The clock jumps past five periods. The interval fires once at 55, the second runOnce finds
    // nothing due, and the next run falls at 65, timed from the late run rather than the original
    // 10 ms grid.
    clock.set(55);  // the loop was busy elsewhere for five periods
    loop.runOnce();
    loop.runOnce();
    EXPECT_EQ(times, (std::vector<double>{55}));
    loop.runUntil([&] { return times.size() == 2; });
    EXPECT_EQ(times.back(), 65);
}

TEST_F(VirtualLoopTest, TimerSetByATimerRunsInALaterRound) {
    Trace trace;
    loop.setTimeout([&] {
        trace.push_back("outer");
        loop.setTimeout([&] { trace.push_back("inner"); }, 0);
    }, 0);
    // runOnce returns true when it ran something. A zero-delay timer set during a round waits for
    // the next round, and the third call returns false because nothing is left.
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(trace, (Trace{"outer"}));
    EXPECT_TRUE(loop.runOnce());
    EXPECT_EQ(trace, (Trace{"outer", "inner"}));
    EXPECT_FALSE(loop.runOnce());
}

Promise<void> recordAfter(Promise<int> input, Trace& trace) {
    int value = co_await input;
    trace.push_back("continuation " + std::to_string(value));
}

TEST_F(VirtualLoopTest, MicrotasksAreDrainedAfterEachTask) {
    Trace trace;
    Deferred<int> d;
    Promise<void> waiting = recordAfter(d.promise(), trace);
    loop.setTimeout([&] {
        trace.push_back("timer 1");
        d.resolve(1);
    }, 10);
    loop.setTimeout([&] { trace.push_back("timer 2"); }, 10);
    loop.post([&] { trace.push_back("posted"); });
    runAll();
    // The post runs before the timers. Timer 1 resolves d, and the continuation runs as a
    // microtask before timer 2, though both timers were due at 10.
    EXPECT_EQ(trace, (Trace{"posted", "timer 1", "continuation 1", "timer 2"}));
}

TEST_F(VirtualLoopTest, IdleWaitJumpsTheVirtualClockToTheNextTimer) {
    bool fired = false;
    loop.setTimeout([&] { fired = true; }, 10000);
    // runOnce(100) waits at most 100 ms, moving the virtual clock by exactly that and returning
    // false. kForever then jumps straight to the timer at 10000.
    EXPECT_FALSE(loop.runOnce(100)) << "nothing is due within the wait";
    EXPECT_EQ(clock.nowMs(), 100);
    EXPECT_TRUE(loop.runOnce(EventLoop::kForever));
    EXPECT_TRUE(fired);
    EXPECT_EQ(clock.nowMs(), 10000);
}

Promise<std::vector<double>> sleeper(const Clock& clock) {
    std::vector<double> times;
    Promise<void> first = sleep(100);
    co_await first;
    times.push_back(clock.nowMs());
    Promise<void> second = sleep(50);
    co_await second;
    times.push_back(clock.nowMs());
    co_return times;
}

TEST_F(VirtualLoopTest, SleepResumesOnTheLoopsTimers) {
    Promise<std::vector<double>> times = sleeper(clock);
    // Worked: the first sleep ends at 100 and the second at 100 + 50 = 150 on the virtual clock.
    EXPECT_EQ(runUntilSettled(loop, times), (std::vector<double>{100, 150}));
}

Promise<int> failLater(double ms) {
    Promise<void> wait = sleep(ms);
    co_await wait;
    throw std::domain_error("late failure");
}

TEST_F(VirtualLoopTest, RunUntilSettledReturnsOrRethrowsOrReportsAPromiseThatCannotSettle) {
    // An already fulfilled promise gives its value without turning the loop.
    EXPECT_EQ(runUntilSettled(loop, Promise<int>::resolved(4)), 4);
    Promise<int> failing = failLater(20);
    EXPECT_THROW(runUntilSettled(loop, failing), std::domain_error);

    // The Deferred is a temporary that dies at once, so the promise is abandoned and
    // runUntilSettled throws instead of waiting forever.
    Promise<int> abandoned = Deferred<int>().promise();
    EXPECT_THROW(runUntilSettled(loop, abandoned), std::runtime_error);

    Deferred<int> stuck;  // alive, but nothing will ever resolve it
    // The third argument bounds the wait, and when it runs out with the promise still pending,
    // runtime_error is thrown.
    EXPECT_THROW(runUntilSettled(loop, stuck.promise(), 10), std::runtime_error);
}

struct SetOnDestroy {
    bool& flag;
    ~SetOnDestroy() { flag = true; }
};

Promise<void> sleepGuarded(double ms, bool& destroyed, bool& resumed) {
    SetOnDestroy guard{destroyed};
    Promise<void> wait = sleep(ms);
    co_await wait;
    resumed = true;
}

TEST(EventLoopShutdown, DestroyingTheLoopReclaimsCoroutinesWaitingOnItsTimers) {
    bool destroyed = false, resumed = false, finished = false;
    Promise<void> sleeping;
    {
        VirtualClock clock;
        EventLoop loop(clock);
        // The coroutine suspends on a 1000 ms timer owned by this loop.
        sleeping = sleepGuarded(1000, destroyed, resumed);
        Deferred<void> ready;
        // A continuation already scheduled when the loop goes away still runs.
        Promise<void> scheduled = ready.promise().then([&](const Settled<void>&) { finished = true; });
        ready.resolve();
        EXPECT_FALSE(destroyed);
    }
    // Destroying the loop destroyed the suspended frame, running its guard, without resuming it,
    // and left its promise abandoned. The then continuation already queued had run, and no
    // microtask stays queued.
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(sleeping.isAbandoned());
    EXPECT_EQ(Microtasks::pending(), 0u);
}

TEST(EventLoopCurrent, LoopsInstallThemselvesLikeScopes) {
    EXPECT_EQ(EventLoop::current(), nullptr);
    // With no current loop, sleep throws logic_error when called.
    EXPECT_THROW((void)sleep(1), std::logic_error);
    {
        // Constructing a loop makes it current, and destroying it restores the loop that was
        // current before.
        EventLoop outer;
        EXPECT_EQ(EventLoop::current(), &outer);
        {
            EventLoop inner;
            EXPECT_EQ(EventLoop::current(), &inner);
        }
        EXPECT_EQ(EventLoop::current(), &outer);
    }
    EXPECT_EQ(EventLoop::current(), nullptr);
}

TEST_F(VirtualLoopTest, AThrowingTaskIsLoggedAndTheLoopGoesOn) {
    LogCapture log;
    int ticks = 0;
    EventLoop::TimerId id = loop.setInterval([&] {
        ++ticks;
        throw std::runtime_error("tick failed");
    }, 10);
    loop.post([] { throw std::runtime_error("post failed"); });
    loop.runUntil([&] { return ticks == 2; });
    loop.clearTimer(id);
    EXPECT_TRUE(log.contains("Uncaught exception in interval: tick failed"));
    EXPECT_TRUE(log.contains("Uncaught exception in posted task: post failed"));
    // Three errors were logged: two interval ticks and one post. The interval went on firing after
    // it threw.
    EXPECT_EQ(log.countAt(LogLevel::Error), 3u);
}

TEST(VirtualClockTest, MovesOnlyForward) {
    VirtualClock clock;
    EXPECT_EQ(clock.nowMs(), 0);
    clock.advance(12.5);
    clock.set(20);
    EXPECT_EQ(clock.nowMs(), 20);
    // Both set and advance reject moving backwards with invalid_argument.
    EXPECT_THROW(clock.set(19), std::invalid_argument);
    EXPECT_THROW(clock.advance(-1), std::invalid_argument);
}

// Stops the loop if the test has not finished within a generous real-time limit, so a missed wake-up fails the
// test instead of hanging it.
class Watchdog {
public:
    // The thread waits up to ten seconds for mDone. On timeout it marks fired and stops the loop
    // from this other thread.
    explicit Watchdog(EventLoop& loop)
        : mThread([this, &loop] {
              std::unique_lock lock(mMutex);
              // The predicate form ignores spurious wake-ups, and wait_for returns false only when
              // time ran out with mDone still false.
              if (!mSignal.wait_for(lock, std::chrono::seconds(10), [this] { return mDone; })) {
                  mFired = true;
                  loop.stop();
              }
          }) {}
    // mDone is set under the mutex before notifying so the waiting thread cannot miss it, and join
    // is called only after that.
    ~Watchdog() {
        {
            std::lock_guard lock(mMutex);
            mDone = true;
        }
        mSignal.notify_all();
        mThread.join();
    }
    bool fired() const { return mFired; }

private:
    std::mutex mMutex;
    std::condition_variable mSignal;
    bool mDone = false;
    // Atomic because the watchdog thread writes it while the test thread reads it.
    std::atomic<bool> mFired{false};
    // Members are built in declaration order, so the thread starts only after the mutex, condition
    // variable and flags exist.
    std::thread mThread;
};

TEST(EventLoopThreads, PostFromAnotherThreadWakesALoopWaitingWithoutTimers) {
    EventLoop loop;
    Watchdog watchdog(loop);
    std::thread::id ranOn;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.post([&] { ranOn = std::this_thread::get_id(); });
    });
    // Blocks until woken: by the post, or by the watchdog when the wake-up is lost.
    bool worked = loop.runOnce(EventLoop::kForever);
    poster.join();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(worked);
    // The posted task ran on the thread that runs the loop, not on the poster thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventLoopThreads, PostsFromSeveralThreadsAllRunInEachThreadsOrder) {
    EventLoop loop;
    Watchdog watchdog(loop);
    constexpr int kThreads = 2;
    constexpr int kPosts = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    // Only posted tasks touch total, and they run on the loop's thread, so a plain int is enough.
    int total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                loop.post([&, t, i] {
                    seen[t].push_back(i);
                    ++total;
                });
            }
        });
    }
    // runUntil returns true once the predicate holds. Each thread's posts must arrive in the order
    // they were made, though the threads interleave.
    EXPECT_TRUE(loop.runUntil([&] { return total == kThreads * kPosts; }));
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i) {
            ASSERT_EQ(seen[t][i], i);
        }
    }
}

TEST(EventLoopThreads, WorkerResultSettlesAPromiseThroughThePostedInbox) {
    EventLoop loop;
    Deferred<int> result;  // touched on the loop's thread only; the worker posts plain data
    std::thread worker([&loop, &result] {
        int computed = 6 * 7;
        // computed is copied into the task, so the worker hands over plain data and resolve runs
        // on the loop's thread.
        loop.post([&result, computed] { result.resolve(computed); });
    });
    EXPECT_EQ(runUntilSettled(loop, result.promise()), 42);
    worker.join();
}

TEST(EventLoopThreads, StopFromAnotherThreadEndsRun) {
    EventLoop loop;
    int ticks = 0;
    // A 1 ms interval keeps run() busy, and run() returns after the other thread calls stop.
    loop.setInterval([&] { ++ticks; }, 1);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.stop();
    });
    loop.run();
    stopper.join();
    EXPECT_GT(ticks, 0);
}

} // namespace
} // namespace korvanix
