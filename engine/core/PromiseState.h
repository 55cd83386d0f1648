#pragma once
// The shared state behind Promise<T> and Deferred<T>. Internal to the async runtime; main thread only.
//
// Ownership: Promise handles and awaiting coroutines hold the state by shared_ptr. A coroutine suspended on a
// pending state is owned by that state (its handle sits in the continuation list) until the state settles and
// the resumption is handed to the microtask queue.
//
// Resolvers: a Deferred (each copy) and the coroutine that produces the state count as resolvers. When the last
// resolver goes away while the state is still pending, nothing can ever settle it: the state is "abandoned". The
// coroutines suspended on it are then destroyed without resuming (their locals' destructors run, and their own
// states are abandoned in turn) and pending callbacks are dropped. This is how work waiting on a cleared timer,
// a dropped Deferred or a destroyed event loop is reclaimed instead of leaking.

#include "engine/core/Settled.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvanix::detail {

// what() of a std::exception, or a fixed text for anything else.
std::string describeException(const std::exception_ptr& error);
// Logs "Uncaught (in promise): <what>".
void reportUnhandledRejection(const std::exception_ptr& error) noexcept;

class PromiseStateBase {
public:
    PromiseStateBase() = default;
    PromiseStateBase(const PromiseStateBase&) = delete;
    PromiseStateBase& operator=(const PromiseStateBase&) = delete;

    bool isPending() const { return !mSettled; }
    // Pending with no resolver left: it will never settle.
    bool isAbandoned() const { return !mSettled && mResolvers == 0; }

    // Someone awaited or inspected the outcome, so a rejection is not "uncaught".
    void markHandled() { mHandled = true; }

    void addResolver() { ++mResolvers; }
    void releaseResolver();

    // Resumes `waiter` from a microtask once settled (at the next drain when already settled). A waiter on an
    // abandoned state is destroyed from a microtask instead.
    void addWaiter(std::coroutine_handle<> waiter);
    // Runs `callback` from a microtask once settled; dropped if the state is or becomes abandoned.
    void addCallback(std::function<void()> callback);

protected:
    ~PromiseStateBase() = default;
    // Called by the typed state once the outcome is stored.
    void markSettledAndSchedule();

    bool mHandled = false;

private:
    struct Continuation {
        std::coroutine_handle<> waiter;
        std::function<void()> callback;
    };

    void abandon();

    bool mSettled = false;
    int mResolvers = 0;
    std::vector<Continuation> mContinuations;
};

template <class T>
class PromiseState final : public PromiseStateBase {
public:
    PromiseState() = default;
    explicit PromiseState(Settled<T> result) { settle(std::move(result)); }
    ~PromiseState() {
        if (mResult && mResult->isRejected() && !mHandled) {
            reportUnhandledRejection(mResult->error());
        }
    }

    // First outcome wins; false when already settled.
    bool settle(Settled<T> result) {
        if (mResult) {
            return false;
        }
        mResult.emplace(std::move(result));
        markSettledAndSchedule();
        return true;
    }

    bool isRejected() const { return mResult && mResult->isRejected(); }
    bool isFulfilled() const { return mResult && mResult->isFulfilled(); }
    // Only valid once settled.
    Settled<T>& result() { return *mResult; }
    const Settled<T>& result() const { return *mResult; }

private:
    std::optional<Settled<T>> mResult;
};

} // namespace korvanix::detail
