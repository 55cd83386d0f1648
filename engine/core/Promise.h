#pragma once
// Promise<T>: the main thread's asynchronous result, and the coroutine type that produces one.
//
//   Promise<int> twice(Promise<int> input) {
//       int v = co_await input;      // suspends; resumed from the microtask queue
//       co_return v * 2;             // fulfils; a thrown exception rejects instead
//   }
//
// - Eager: calling a coroutine runs its body at once, up to the first suspension.
// - Shared: a Promise is a copyable handle; any number of coroutines may await it and each gets the value
//   (copied; a move-only value is moved out to the first awaiter that resumes, later ones get a moved-from value).
// - Every continuation runs from the microtask queue, in the order it was registered, never inside the call that
//   settles the promise. Awaiting an already settled promise also resumes from the queue, as in JavaScript.
// - Rejections are std::exception_ptr; `co_await` rethrows them. A rejected promise whose outcome nobody awaited
//   or inspected (co_await, then, value, error, or a combinator) logs "Uncaught (in promise): <what>" when its
//   state is destroyed.
// - A coroutine suspended on a promise that can never settle any more (see PromiseState.h) is destroyed without
//   resuming.
// - then(fn): fn(const Settled<T>&) runs from a microtask once settled; then() returns Promise<R> for fn's return
//   type R, rejected if fn throws. A Promise returned by fn is not unwrapped: chains belong in coroutines.
//
// GCC 12: inside coroutines, bind lambdas and temporaries to named variables before `co_await`ing them;
// `co_await makeThing()` on a temporary has miscompiled there.
// Main thread only (more exactly: the thread whose microtask queue runs the continuations).

#include "engine/core/PromiseState.h"

#include <cassert>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace korvanix {

template <class T>
class Promise;
template <class T>
class Deferred;

namespace detail {

// Lets the combinators and test helpers reach a promise's state without widening Promise's public surface.
struct PromiseAccess {
    template <class T>
    static const std::shared_ptr<PromiseState<T>>& state(const Promise<T>& promise) {
        return promise.mState;
    }
};

template <class T>
class PromiseCoroutineBase {
public:
    PromiseCoroutineBase() : mState(std::make_shared<PromiseState<T>>()) { mState->addResolver(); }
    ~PromiseCoroutineBase() { mState->releaseResolver(); }
    PromiseCoroutineBase(const PromiseCoroutineBase&) = delete;
    PromiseCoroutineBase& operator=(const PromiseCoroutineBase&) = delete;

    Promise<T> get_return_object() { return Promise<T>(mState); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // The frame frees itself on completion; the outcome lives on in the shared state.
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { mState->settle(Settled<T>::rejected(std::current_exception())); }

protected:
    std::shared_ptr<PromiseState<T>> mState;
};

template <class T>
class PromiseCoroutine final : public PromiseCoroutineBase<T> {
public:
    template <class U = T>
    void return_value(U&& value) {
        this->mState->settle(Settled<T>::fulfilled(T(std::forward<U>(value))));
    }
};

template <>
class PromiseCoroutine<void> final : public PromiseCoroutineBase<void> {
public:
    void return_void() { this->mState->settle(Settled<void>::fulfilled()); }
};

template <class T>
class PromiseAwaiter {
public:
    explicit PromiseAwaiter(std::shared_ptr<PromiseState<T>> state) : mState(std::move(state)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        mState->markHandled();
        mState->addWaiter(waiter);
    }
    T await_resume() {
        auto& result = mState->result();
        if constexpr (std::is_void_v<T>) {
            result.value();
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return result.value();
        } else {
            return std::move(result.value());
        }
    }

private:
    std::shared_ptr<PromiseState<T>> mState;
};

template <class T>
class PromiseBase {
public:
    // True for handles made by a coroutine, Deferred or resolved()/rejected(); false when default-constructed.
    bool valid() const { return static_cast<bool>(mState); }
    bool isPending() const { return state().isPending(); }
    bool isFulfilled() const { return state().isFulfilled(); }
    bool isRejected() const { return state().isRejected(); }
    // Pending and nothing can settle it any more.
    bool isAbandoned() const { return state().isAbandoned(); }

    // The rejection (null when fulfilled); throws std::logic_error while pending.
    std::exception_ptr error() const {
        requireSettled();
        mState->markHandled();
        return mState->result().error();
    }

    template <class F>
    auto then(F fn) const -> Promise<std::invoke_result_t<F&, const Settled<T>&>>;

    PromiseAwaiter<T> operator co_await() const { return PromiseAwaiter<T>(mState); }

protected:
    PromiseBase() = default;
    explicit PromiseBase(std::shared_ptr<PromiseState<T>> state) : mState(std::move(state)) {}

    PromiseState<T>& state() const {
        assert(mState && "use of an empty Promise");
        return *mState;
    }
    void requireSettled() const {
        if (state().isPending()) {
            throw std::logic_error("Promise is still pending");
        }
    }

    std::shared_ptr<PromiseState<T>> mState;

    friend struct PromiseAccess;
};

} // namespace detail

template <class T>
class Promise : public detail::PromiseBase<T> {
public:
    using promise_type = detail::PromiseCoroutine<T>;
    using ValueType = T;

    Promise() = default;
    explicit Promise(std::shared_ptr<detail::PromiseState<T>> state) : detail::PromiseBase<T>(std::move(state)) {}

    static Promise resolved(T value) {
        return Promise(std::make_shared<detail::PromiseState<T>>(Settled<T>::fulfilled(std::move(value))));
    }
    static Promise rejected(std::exception_ptr error) {
        return Promise(std::make_shared<detail::PromiseState<T>>(Settled<T>::rejected(std::move(error))));
    }

    // The value; rethrows the rejection; throws std::logic_error while pending.
    const T& value() const {
        this->requireSettled();
        this->mState->markHandled();
        return this->mState->result().value();
    }
};

template <>
class Promise<void> : public detail::PromiseBase<void> {
public:
    using promise_type = detail::PromiseCoroutine<void>;
    using ValueType = void;

    Promise() = default;
    explicit Promise(std::shared_ptr<detail::PromiseState<void>> state) : detail::PromiseBase<void>(std::move(state)) {}

    static Promise resolved() {
        return Promise(std::make_shared<detail::PromiseState<void>>(Settled<void>::fulfilled()));
    }
    static Promise rejected(std::exception_ptr error) {
        return Promise(std::make_shared<detail::PromiseState<void>>(Settled<void>::rejected(std::move(error))));
    }

    // Returns when fulfilled; rethrows the rejection; throws std::logic_error while pending.
    void value() const {
        requireSettled();
        mState->markHandled();
        mState->result().value();
    }
};

// The resolving side of a promise made outside a coroutine. Copies share one promise; the first resolve() or
// reject() wins and later ones return false. When every copy is gone before settling, the promise is abandoned
// (PromiseState.h).
template <class T>
class Deferred {
public:
    Deferred() : mState(std::make_shared<detail::PromiseState<T>>()) { mState->addResolver(); }
    Deferred(const Deferred& other) : mState(other.mState) {
        if (mState) {
            mState->addResolver();
        }
    }
    Deferred(Deferred&& other) noexcept : mState(std::move(other.mState)) {}
    Deferred& operator=(Deferred other) noexcept {
        std::swap(mState, other.mState);
        return *this;
    }
    ~Deferred() {
        if (mState) {
            mState->releaseResolver();
        }
    }

    Promise<T> promise() const { return Promise<T>(mState); }
    bool isPending() const { return mState->isPending(); }

    template <class U = T>
        requires(!std::is_void_v<T>)
    bool resolve(U&& value) {
        return mState->settle(Settled<T>::fulfilled(T(std::forward<U>(value))));
    }
    bool resolve()
        requires std::is_void_v<T>
    {
        return mState->settle(Settled<void>::fulfilled());
    }
    bool reject(std::exception_ptr error) { return mState->settle(Settled<T>::rejected(std::move(error))); }

private:
    std::shared_ptr<detail::PromiseState<T>> mState;
};

template <class T>
template <class F>
auto detail::PromiseBase<T>::then(F fn) const -> Promise<std::invoke_result_t<F&, const Settled<T>&>> {
    using R = std::invoke_result_t<F&, const Settled<T>&>;
    Deferred<R> out;
    Promise<R> result = out.promise();
    state().markHandled();
    mState->addCallback([state = mState, out = std::move(out), fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                fn(state->result());
                out.resolve();
            } else {
                out.resolve(fn(state->result()));
            }
        } catch (...) {
            out.reject(std::current_exception());
        }
    });
    return result;
}

} // namespace korvanix
