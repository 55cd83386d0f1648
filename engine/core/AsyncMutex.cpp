#include "engine/core/AsyncMutex.h"

#include <deque>
#include <utility>

namespace korvanix {

struct AsyncMutex::Core {
    bool locked = false;
    std::deque<Deferred<Guard>> waiters;

    static void release(const std::shared_ptr<Core>& self) {
        if (self->waiters.empty()) {
            self->locked = false;
            return;
        }
        // Hand over without unlocking, so the oldest waiter gets it before anyone else can.
        Deferred<Guard> next = std::move(self->waiters.front());
        self->waiters.pop_front();
        next.resolve(Guard(self));
        // If nobody holds next's promise any more, its state (and the guard in it) dies with `next` here, which
        // releases again for the following waiter.
    }
};

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        mCore = std::move(other.mCore);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    if (mCore) {
        std::shared_ptr<Core> core = std::move(mCore);
        Core::release(core);
    }
}

AsyncMutex::AsyncMutex() : mCore(std::make_shared<Core>()) {}

Promise<AsyncMutex::Guard> AsyncMutex::lock() {
    if (!mCore->locked) {
        mCore->locked = true;
        return Promise<Guard>::resolved(Guard(mCore));
    }
    Deferred<Guard> waiter;
    Promise<Guard> promise = waiter.promise();
    mCore->waiters.push_back(std::move(waiter));
    return promise;
}

std::optional<AsyncMutex::Guard> AsyncMutex::tryLock() {
    if (mCore->locked) {
        return std::nullopt;
    }
    mCore->locked = true;
    return Guard(mCore);
}

bool AsyncMutex::isLocked() const { return mCore->locked; }

std::size_t AsyncMutex::waiterCount() const { return mCore->waiters.size(); }

} // namespace korvanix
