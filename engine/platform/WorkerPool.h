#pragma once
// A small pool of worker threads for decoding (images, models, audio, video): the native form of the web view's
// dedicated workers. Work runs on a worker; its result is posted back to the EventLoop of the thread that asked
// for it and settles a Promise there, so callers stay on the main thread and never share state with a worker.
//
// Ownership: the engine owns one pool (its decoders); tests may make their own. Destroying the pool (on the
// thread that owns it) joins the workers: queued jobs are dropped, a job already running finishes, and results
// that arrive after the pool is gone are dropped too: their promises are abandoned, so the coroutines waiting on
// them are destroyed without resuming (see PromiseState.h) instead of touching an engine that no longer exists.
//
// submit() and run() are called on the owning thread; the work function runs on a worker and must only touch
// what it was given.

#include "engine/core/EventLoop.h"
#include "engine/core/Promise.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvanix {

class WorkerPool {
public:
    // `threads` 0: a small default (two threads, at most the number of cores plus one).
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned threadCount() const { return unsigned(mThreads.size()); }
    // Jobs queued and not yet started.
    size_t queued() const;

    // Runs `work` on a worker. `dropped` runs on the owning thread when the pool is destroyed before the job
    // started (it never runs otherwise).
    void submit(std::function<void()> work, std::function<void()> dropped = {});

    // Runs `work` on a worker and settles the returned promise with its result (or its exception) on the
    // calling thread's EventLoop, which must exist.
    template <class R>
    Promise<R> run(std::function<R()> work);

private:
    void workerMain();

    struct Job {
        std::function<void()> work;
        std::function<void()> dropped;
    };
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Job> mJobs;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
    // Read and written on the owning thread only: results posted back check it before settling.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

template <class R>
Promise<R> WorkerPool::run(std::function<R()> work) {
    EventLoop* loop = EventLoop::current();
    if (!loop) throw std::logic_error("WorkerPool::run needs an event loop on the calling thread");
    // The deferred is made, settled and destroyed on this thread only; the worker carries its address.
    auto* deferred = new Deferred<R>();
    Promise<R> promise = deferred->promise();
    std::shared_ptr<bool> alive = mAlive;
    auto job = [loop, deferred, alive, work = std::move(work)]() mutable {
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        // The task owns the deferred from here on; the loop runs it (or drops it) on the owning thread.
        auto owned = std::shared_ptr<Deferred<R>>(deferred);
        EventLoop::Task settle = [owned = std::move(owned), alive = std::move(alive), result = std::move(result),
                                  error]() mutable {
            if (!*alive) return; // the pool is gone: abandon the promise
            if (error) owned->reject(error);
            else owned->resolve(std::move(*result));
        };
        loop->post(std::move(settle));
    };
    submit(std::move(job), [deferred] { delete deferred; });
    return promise;
}

// Runs `work` on `pool`, or at once on the calling thread when there is none (tests and tools without a pool);
// either way its result or its exception arrives through the returned promise.
template <class R>
Promise<R> runOnPoolOrHere(WorkerPool* pool, std::function<R()> work) {
    if (pool) return pool->run<R>(std::move(work));
    try {
        return Promise<R>::resolved(work());
    } catch (...) {
        return Promise<R>::rejected(std::current_exception());
    }
}

} // namespace korvanix
