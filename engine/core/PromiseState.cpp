#include "engine/core/PromiseState.h"

#include "engine/core/Logger.h"
#include "engine/core/Microtasks.h"

namespace korvanix::detail {

std::string describeException(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void reportUnhandledRejection(const std::exception_ptr& error) noexcept {
    try {
        logError("Uncaught (in promise): {}", describeException(error));
    } catch (...) {
        // Called from destructors: a failure to log must not terminate the program.
    }
}

void PromiseStateBase::releaseResolver() {
    if (--mResolvers == 0 && !mSettled) {
        abandon();
    }
}

void PromiseStateBase::addWaiter(std::coroutine_handle<> waiter) {
    if (mSettled) {
        Microtasks::enqueue([waiter] { waiter.resume(); });
    } else if (mResolvers == 0) {
        // Destroying the frame right here would pull it out from under its own await_suspend.
        Microtasks::enqueue([waiter] { waiter.destroy(); });
    } else {
        mContinuations.push_back({waiter, nullptr});
    }
}

void PromiseStateBase::addCallback(std::function<void()> callback) {
    if (mSettled) {
        Microtasks::enqueue(std::move(callback));
    } else if (mResolvers > 0) {
        mContinuations.push_back({nullptr, std::move(callback)});
    }
}

void PromiseStateBase::markSettledAndSchedule() {
    mSettled = true;
    std::vector<Continuation> continuations;
    continuations.swap(mContinuations);
    for (auto& continuation : continuations) {
        if (continuation.waiter) {
            Microtasks::enqueue([waiter = continuation.waiter] { waiter.resume(); });
        } else {
            Microtasks::enqueue(std::move(continuation.callback));
        }
    }
}

void PromiseStateBase::abandon() {
    // Destroying a frame can release further resolvers and re-enter this state, so detach the list first.
    std::vector<Continuation> continuations;
    continuations.swap(mContinuations);
    for (auto& continuation : continuations) {
        if (continuation.waiter) {
            continuation.waiter.destroy();
        } else {
            continuation.callback = nullptr;
        }
    }
}

} // namespace korvanix::detail
