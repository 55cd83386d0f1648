/*
 * Runs jobs on a fixed set of threads: submit appends to a queue under the mutex and wakes one
 * worker, and workers take jobs in FIFO order. The destructor raises the stop flag, takes every
 * job not yet started, joins the threads and only then calls each taken job's dropped callback on
 * its own thread.
 */
#include "engine/platform/WorkerPool.h"

#include "engine/core/Logger.h"

#include <algorithm>

namespace korvanix {

WorkerPool::WorkerPool(unsigned threads) {
    // hardware_concurrency may report 0, so this gives 1 thread for 0, and 2 for anything from 1
    // up.
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency() + 1, 1u, 2u);
    mThreads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) mThreads.emplace_back([this] { workerMain(); });
}

WorkerPool::~WorkerPool() {
    *mAlive = false;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        dropped.swap(mJobs);
    }
    mWake.notify_all();
    for (auto& thread : mThreads) thread.join();
    for (auto& job : dropped) {
        if (job.dropped) job.dropped();
    }
}

size_t WorkerPool::queued() const {
    std::lock_guard lock(mMutex);
    return mJobs.size();
}

void WorkerPool::submit(std::function<void()> work, std::function<void()> dropped) {
    {
        std::lock_guard lock(mMutex);
        mJobs.push_back({std::move(work), std::move(dropped)});
    }
    mWake.notify_one();
}

void WorkerPool::workerMain() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            // Stopping is checked before the queue, so a woken worker leaves even when jobs
            // remain.
            if (mStopping) return;
            job = std::move(mJobs.front());
            mJobs.pop_front();
        }
        try {
            job.work();
        } catch (const std::exception& e) {
            // Exceptions never leave a worker thread; run() catches its own, plain jobs are logged here.
            logError("Worker job failed: {}", e.what());
        } catch (...) {
            logError("Worker job failed");
        }
    }
}

} // namespace korvanix
