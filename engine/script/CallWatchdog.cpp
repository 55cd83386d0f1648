#include "engine/script/CallWatchdog.h"

#include <algorithm>
#include <csignal>
#include <mutex>

namespace korvanix::script {
namespace {

int watchdogSignal() { return SIGRTMIN + 4; }

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void installHandler(void (*handler)(int, siginfo_t*, void*)) {
    static std::once_flag once;
    std::call_once(once, [handler] {
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(watchdogSignal(), &action, nullptr);
    });
}

} // namespace

CallWatchdog::CallWatchdog(double limitSeconds, TimeoutFn onTimeout, void* context)
    : mLimitNs(static_cast<int64_t>(std::max(limitSeconds, 0.001) * 1e9)), mOnTimeout(onTimeout), mContext(context) {
    installHandler(&CallWatchdog::onSignal);
}

CallWatchdog::~CallWatchdog() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (mThread.joinable()) mThread.join();
}

void CallWatchdog::arm() {
    mCaller.store(pthread_self(), std::memory_order_relaxed);
    mArmedAtNs.store(nowNs(), std::memory_order_release);
    // The thread starts with the first call, so engines that never run a script cost no thread.
    if (!mThread.joinable()) mThread = std::thread([this] { watch(); });
}

void CallWatchdog::onSignal(int, siginfo_t* info, void*) {
    auto* self = static_cast<CallWatchdog*>(info->si_value.sival_ptr);
    if (self && self->armed()) self->mOnTimeout(self->mContext);
}

void CallWatchdog::watch() {
    // Look four times per limit, at most every 100 ms: an endless loop stops between 1 and 1.25 limits in.
    const auto period = std::chrono::nanoseconds(std::min<int64_t>(mLimitNs / 4, 100'000'000));
    std::unique_lock lock(mMutex);
    while (!mWake.wait_for(lock, period, [this] { return mStopping; })) {
        const int64_t armedAt = mArmedAtNs.load(std::memory_order_acquire);
        if (armedAt == 0 || nowNs() - armedAt < mLimitNs) continue;
        sigval value{};
        value.sival_ptr = this;
        // Sent again each period while the call stays stuck: a call busy in C code meets the interrupt as soon
        // as it runs Lua again.
        pthread_sigqueue(mCaller.load(std::memory_order_relaxed), watchdogSignal(), value);
    }
}

} // namespace korvanix::script
