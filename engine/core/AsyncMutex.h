#pragma once
// A cooperative mutex for coroutines on the main thread: serialises asynchronous sections (a scene object's
// re-creations, for example) without blocking the thread.
//
//   AsyncMutex::Guard guard = co_await mutex.lock();   // unlocks when `guard` goes out of scope
//
// Waiters get the lock strictly in the order they called lock(): on unlock the lock passes directly to the
// oldest waiter, so no later caller (not even tryLock) can barge in. The mutex's state is shared with its guards
// and pending lock promises, so either may outlive the AsyncMutex object. Main thread only.

#include "engine/core/Promise.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace korvanix {

class AsyncMutex {
    struct Core;

public:
    // Owns the lock while it holds it; move-only. A default-constructed or moved-from guard owns nothing.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }

        // Releases the lock early; no-op when not owning it.
        void unlock();
        bool ownsLock() const { return static_cast<bool>(mCore); }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<Core> core) : mCore(std::move(core)) {}
        std::shared_ptr<Core> mCore;
    };

    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Fulfilled with the guard once the lock is this caller's. If nobody takes the guard out of the promise, the
    // lock is released when the promise's last handle goes away.
    Promise<Guard> lock();
    // The guard when the mutex is free (and nobody waits), else nothing.
    std::optional<Guard> tryLock();
    bool isLocked() const;
    std::size_t waiterCount() const;

private:
    std::shared_ptr<Core> mCore;
};

} // namespace korvanix
