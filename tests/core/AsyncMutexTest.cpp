/*
 * Tests an awaitable mutex whose lock() returns a promise of a Guard, driven by an event loop on a
 * virtual clock. Releasing a Guard passes the lock straight to the oldest queued waiter. The
 * fixture builds a fresh clock, loop and mutex for each test, and runUntilSettled turns the loop
 * until the awaited promise settles. The tests cover FIFO handoff under contention, guard moves
 * and resets, dropped waiters, and guards that outlive their mutex.
 */
#include "engine/core/AsyncMutex.h"
#include "engine/core/EventLoop.h"
#include "engine/core/PromiseCombinators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace korvanix {
namespace {

// Records the order of acquisitions and how many workers held the lock at once, so a test can
// check mutual exclusion through maxHolders.
struct Contention {
    std::vector<int> acquisitions;
    int holders = 0;
    int maxHolders = 0;
};

// Takes the lock `rounds` times, holding it for `holdMs` of loop time each time.
Promise<void> contend(AsyncMutex& mutex, int id, double holdMs, int rounds, Contention& log) {
    for (int round = 0; round < rounds; ++round) {
        Promise<AsyncMutex::Guard> locking = mutex.lock();
        // The guard lives until the end of each iteration, so the lock is released after the sleep
        // and before the next lock() call queues this worker again.
        AsyncMutex::Guard guard = co_await locking;
        log.acquisitions.push_back(id);
        log.maxHolders = std::max(log.maxHolders, ++log.holders);
        Promise<void> hold = sleep(holdMs);
        co_await hold;
        --log.holders;
    }
}

class AsyncMutexTest : public ::testing::Test {
protected:
    VirtualClock clock;
    // Declared after clock so the loop is built with a live clock and destroyed before it.
    EventLoop loop{clock};
    AsyncMutex mutex;
};

TEST_F(AsyncMutexTest, WaitersGetTheLockInCallOrderUnderContention) {
    Contention log;
    const std::vector<double> holdTimes = {30, 0, 20, 5, 10};
    std::vector<Promise<void>> workers;
    for (int id = 0; id < int(holdTimes.size()); ++id) {
        workers.push_back(contend(mutex, id, holdTimes[id], 2, log));
    }
    // Only worker 0 finds the mutex free, and the other four wait in the queue, so the count is
    // the size minus one.
    EXPECT_EQ(mutex.waiterCount(), holdTimes.size() - 1);
    runUntilSettled(loop, whenAll(workers));

    // Re-locking after a release queues behind everyone already waiting, whatever the hold times.
    EXPECT_EQ(log.acquisitions, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(log.maxHolders, 1);
    EXPECT_FALSE(mutex.isLocked());
    // Worked numbers: each worker holds the lock twice and holds never overlap, so the virtual
    // clock ends at 2 × 65 = 130 ms.
    EXPECT_EQ(clock.nowMs(), 2 * (30 + 0 + 20 + 5 + 10));
}

TEST_F(AsyncMutexTest, TheLockPassesStraightToTheOldestWaiterSoNobodyCanBargeIn) {
    // tryLock gives an engaged optional only when the mutex is free, so the second call below gets
    // an empty one.
    std::optional<AsyncMutex::Guard> held = mutex.tryLock();
    ASSERT_TRUE(held && held->ownsLock());
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock());

    Promise<AsyncMutex::Guard> waiting = mutex.lock();
    // unlock() hands ownership directly to the queued waiter instead of leaving the mutex free,
    // which is why tryLock still fails right after.
    held->unlock();
    EXPECT_FALSE(held->ownsLock());
    // The waiter has not resumed yet, but the lock is already its own.
    EXPECT_TRUE(mutex.isLocked());
    EXPECT_FALSE(mutex.tryLock());

    AsyncMutex::Guard guard = runUntilSettled(loop, waiting);
    EXPECT_TRUE(guard.ownsLock());
    AsyncMutex::Guard moved = std::move(guard);
    EXPECT_FALSE(guard.ownsLock());
    EXPECT_TRUE(mutex.isLocked()) << "moving a guard does not unlock";
    // Assigning an empty Guard releases the lock that moved was holding.
    moved = AsyncMutex::Guard();
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_TRUE(mutex.tryLock());
}

TEST_F(AsyncMutexTest, AWaiterNobodyListensToAnyMoreDoesNotWedgeTheMutex) {
    std::optional<AsyncMutex::Guard> held = mutex.tryLock();
    (void)mutex.lock();  // the promise is dropped at once
    Promise<AsyncMutex::Guard> next = mutex.lock();
    // The dropped waiter still counts here, until a release reaches it.
    EXPECT_EQ(mutex.waiterCount(), 2u);
    // Releasing must step past the dropped waiter and give the lock to next, which leaves no
    // waiter queued.
    held.reset();
    AsyncMutex::Guard guard = runUntilSettled(loop, next);
    EXPECT_TRUE(guard.ownsLock());
    EXPECT_EQ(mutex.waiterCount(), 0u);
}

TEST_F(AsyncMutexTest, GuardsMayOutliveTheMutex) {
    auto owned = std::make_unique<AsyncMutex>();
    std::optional<AsyncMutex::Guard> guard = owned->tryLock();
    Promise<AsyncMutex::Guard> waiter = owned->lock();
    // The mutex is destroyed while locked and with a waiter queued, and releasing the guard
    // afterwards still fulfils the waiter with an owning guard.
    owned.reset();
    guard.reset();
    EXPECT_TRUE(runUntilSettled(loop, waiter).ownsLock());
}

} // namespace
} // namespace korvanix
