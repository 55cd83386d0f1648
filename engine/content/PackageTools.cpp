#include "engine/content/PackageTools.h"

#include "engine/core/Exceptions.h"
#include "engine/core/EventLoop.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvanix::PackageTools {

namespace {

// Counts the running workers, so shutdown (and the process's exit) can wait for them.
class Workers {
public:
    ~Workers() { waitIdle(); }

    template <class F>
    void start(F work) {
        {
            std::lock_guard lock(mMutex);
            ++mRunning;
        }
        std::thread([this, work = std::move(work)]() mutable {
            work();
            std::lock_guard lock(mMutex);
            if (--mRunning == 0) mIdle.notify_all();
        }).detach();
    }

    void waitIdle() {
        std::unique_lock lock(mMutex);
        mIdle.wait(lock, [this] { return mRunning == 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mIdle;
    int mRunning = 0;
};

Workers& workers() {
    static Workers instance;
    return instance;
}

// Main-thread side of one read. The worker holds it only to hand it back through the loop, so it is
// created, used and destroyed on the main thread.
struct ReadJob {
    Deferred<ParsedPackage> deferred;
    PackageProgressCallback progress;
};

} // namespace

Promise<ParsedPackage> parsePackage(Blob bytes, std::string key, PackageProgressCallback progress) {
    EventLoop* loop = EventLoop::current();
    require<InvalidStateException>(loop != nullptr, "parsePackage needs an event loop on the calling thread");
    auto job = std::make_shared<ReadJob>();
    job->progress = std::move(progress);
    Promise<ParsedPackage> promise = job->deferred.promise();
    std::weak_ptr<ReadJob> weakJob = job;
    bool reportProgress = static_cast<bool>(job->progress);
    workers().start([loop, job = std::move(job), weakJob, reportProgress, bytes = std::move(bytes),
                     key = std::move(key)]() mutable {
        auto report = [&](const PackageProgress& progress) {
            if (!reportProgress) return;
            loop->post([weakJob, phase = std::string(progress.phase), percent = progress.percent] {
                if (auto live = weakJob.lock(); live && live->progress) live->progress(PackageProgress{phase, percent});
            });
        };
        auto result = std::make_shared<ParsedPackage>();
        std::exception_ptr error;
        try {
            *result = readPackage(bytes.bytes(), key, report);
        } catch (...) {
            error = std::current_exception();
        }
        bytes = Blob(); // the compressed bytes are no longer needed: free them before the hand-over
        loop->post([job = std::move(job), result, error] {
            if (error) job->deferred.reject(error);
            else job->deferred.resolve(std::move(*result));
        });
    });
    return promise;
}

void waitForReads() { workers().waitIdle(); }

} // namespace korvanix::PackageTools
