#pragma once
// Throttle on an event loop's timers: `fn` runs at most once per `waitMs`. A call outside a window runs at once
// (leading edge) and opens a window; calls inside it are collected, and the latest one runs when the window ends
// (trailing edge), which opens the next window. Main thread only; the loop must outlive the object.

#include "engine/core/Debounce.h"

namespace korvanix {

template <class... Args>
class Throttle {
public:
    using Function = std::function<void(Args...)>;

    Throttle(EventLoop& loop, double waitMs, Function fn) : mLoop(loop), mWaitMs(waitMs), mFn(std::move(fn)) {}
    // On EventLoop::current().
    Throttle(double waitMs, Function fn) : Throttle(detail::requireCurrentLoop(), waitMs, std::move(fn)) {}
    ~Throttle() { cancel(); }
    Throttle(const Throttle&) = delete;
    Throttle& operator=(const Throttle&) = delete;

    void operator()(Args... args) {
        if (mTimer) {
            mArgs.emplace(std::move(args)...);
            return;
        }
        // Open the window before running, so a call made from inside fn is throttled too.
        openWindow();
        mFn(std::move(args)...);
    }

    // Drops the pending trailing call and closes the window.
    void cancel() {
        if (mTimer) {
            mLoop.clearTimer(mTimer);
            mTimer = 0;
        }
        mArgs.reset();
    }

    // Runs the pending trailing call now, if any, and closes the window.
    void flush() {
        if (!mTimer) {
            return;
        }
        mLoop.clearTimer(mTimer);
        mTimer = 0;
        if (mArgs) {
            auto args = std::move(*mArgs);
            mArgs.reset();
            std::apply(mFn, std::move(args));
        }
    }

    // True while a window is open.
    bool isPending() const { return mTimer != 0; }

private:
    void openWindow() {
        mTimer = mLoop.setTimeout([this] { onWindowEnd(); }, mWaitMs);
    }

    void onWindowEnd() {
        mTimer = 0;
        if (!mArgs) {
            return;
        }
        auto args = std::move(*mArgs);
        mArgs.reset();
        openWindow();
        std::apply(mFn, std::move(args));
    }

    EventLoop& mLoop;
    double mWaitMs;
    Function mFn;
    EventLoop::TimerId mTimer = 0;
    std::optional<std::tuple<std::decay_t<Args>...>> mArgs;
};

} // namespace korvanix
