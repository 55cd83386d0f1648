/*
 * Tests `WorkerPool` alongside an `EventLoop`. `run` hands a job to a worker thread and returns a
 * Promise, which `runUntilSettled` waits for by driving the loop. Results, thrown exceptions, and
 * jobs cut off by the pool's destruction are each checked.
 */
#include "engine/platform/WorkerPool.h"
#include "engine/core/PromiseCombinators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace korvanix {
namespace {

TEST(WorkerPoolTest, RunsWorkOffTheLoopThreadAndSettlesOnIt) {
    EventLoop loop;
    WorkerPool pool(2);
    EXPECT_EQ(pool.threadCount(), 2u);
    const auto mainThread = std::this_thread::get_id();
    std::vector<Promise<std::thread::id>> results;
    // Eight jobs on two workers, so jobs queue and each thread may run several.
    for (int i = 0; i < 8; ++i) results.push_back(pool.run<std::thread::id>([] { return std::this_thread::get_id(); }));
    auto all = whenAll(results);
    std::vector<std::thread::id> ids = runUntilSettled(loop, all);
    // Only that no job ran on the test's own thread is checked here.
    for (const auto& id : ids) EXPECT_NE(id, mainThread);
}

TEST(WorkerPoolTest, ExceptionsRejectThePromise) {
    EventLoop loop;
    WorkerPool pool(1);
    auto failing = pool.run<int>([]() -> int { throw std::runtime_error("bad texels"); });
    try {
        // The job's exception comes back out of `runUntilSettled` with its message intact.
        runUntilSettled(loop, failing);
        ADD_FAILURE() << "no rejection";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad texels");
    }
}

TEST(WorkerPoolTest, DestroyingThePoolAbandonsWhatDidNotFinish) {
    EventLoop loop;
    std::atomic<bool> release{false};
    std::optional<Promise<int>> blocked, queued, finished;
    {
        WorkerPool pool(1);
        // The first job holds the only worker until the pool goes; the second never starts.
        blocked = pool.run<int>([&] {
            while (!release) std::this_thread::yield();
            return 1;
        });
        queued = pool.run<int>([] { return 2; });
        // Set before the pool is destroyed so the spinning job can return; without it the worker
        // would never leave the first job.
        release = true;
    }
    // The blocked job finished after the pool was gone: its result is dropped, not delivered.
    for (int i = 0; i < 10; ++i) loop.runOnce();
    // Abandoned promises stay pending: they are neither resolved nor rejected, even after the loop
    // has turned.
    EXPECT_TRUE(blocked->isPending());
    EXPECT_TRUE(blocked->isAbandoned());
    EXPECT_TRUE(queued->isAbandoned());
    // A new pool on the same loop still delivers its result after the abandoned ones.
    WorkerPool pool(1);
    finished = pool.run<int>([] { return 3; });
    EXPECT_EQ(runUntilSettled(loop, *finished), 3);
}

} // namespace
} // namespace korvanix
