#pragma once
// Trailing-edge debounce on an event loop's timers: calls are collected, and `fn` runs once, with the latest
// arguments, when `waitMs` have passed since the last call. Main thread only; the loop must outlive the object.

#include "engine/core/EventLoop.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace korvanix {

namespace detail {
inline EventLoop& requireCurrentLoop() {
    EventLoop* loop = EventLoop::current();
    if (!loop) {
        throw std::logic_error("Debounce/Throttle need an EventLoop on the calling thread");
    }
    return *loop;
}
// Timers fire exactly on their due time, but `last + wait - now` can round to a hair under the wait.
constexpr double kTimingSlackMs = 1e-6;
} // namespace detail

template <class... Args>
class Debounce {
public:
    using Function = std::function<void(Args...)>;

    Debounce(EventLoop& loop, double waitMs, Function fn) : mLoop(loop), mWaitMs(waitMs), mFn(std::move(fn)) {}
    // On EventLoop::current().
    Debounce(double waitMs, Function fn) : Debounce(detail::requireCurrentLoop(), waitMs, std::move(fn)) {}
    ~Debounce() { cancel(); }
    Debounce(const Debounce&) = delete;
    Debounce& operator=(const Debounce&) = delete;

    void operator()(Args... args) {
        mLastCallMs = mLoop.nowMs();
        mArgs.emplace(std::move(args)...);
        // Later calls only move the deadline; the timer re-arms itself for the rest when it fires early.
        if (!mTimer) {
            arm(mWaitMs);
        }
    }

    // Drops the pending call.
    void cancel() {
        if (mTimer) {
            mLoop.clearTimer(mTimer);
            mTimer = 0;
        }
        mArgs.reset();
    }

    // Runs the pending call now, if there is one.
    void flush() {
        if (!mTimer) {
            return;
        }
        mLoop.clearTimer(mTimer);
        mTimer = 0;
        invoke();
    }

    bool isPending() const { return mTimer != 0; }

private:
    void arm(double delayMs) {
        mTimer = mLoop.setTimeout([this] { onTimer(); }, delayMs);
    }

    void onTimer() {
        mTimer = 0;
        const double deadline = mLastCallMs + mWaitMs;
        const double now = mLoop.nowMs();
        if (now + detail::kTimingSlackMs < deadline) {
            arm(deadline - now);
            return;
        }
        invoke();
    }

    void invoke() {
        if (!mArgs) {
            return;
        }
        auto args = std::move(*mArgs);
        mArgs.reset();
        std::apply(mFn, std::move(args));
    }

    EventLoop& mLoop;
    double mWaitMs;
    Function mFn;
    double mLastCallMs = 0.0;
    EventLoop::TimerId mTimer = 0;
    std::optional<std::tuple<std::decay_t<Args>...>> mArgs;
};

} // namespace korvanix
