#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

namespace korvanix::script {

// Notices a script call that runs longer than its limit and interrupts it without costing the calls that finish in
// time anything: a background thread looks at the armed call now and then and, once the limit has passed, signals
// the thread running the call. The signal handler runs on that thread and calls `onTimeout(context)`, which must be
// async-signal-safe (Lua's own interrupt, lua_sethook, is made for exactly that).
class CallWatchdog {
public:
    using TimeoutFn = void (*)(void* context);

    CallWatchdog(double limitSeconds, TimeoutFn onTimeout, void* context);
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // A call starts on the calling thread (cheap: one clock read and two stores).
    void arm();
    // The call ended; a timeout that has not been delivered yet is dropped.
    void disarm() { mArmedAtNs.store(0, std::memory_order_release); }
    bool armed() const { return mArmedAtNs.load(std::memory_order_acquire) != 0; }

private:
    static void onSignal(int, siginfo_t* info, void*);
    void watch();

    const int64_t mLimitNs;
    const TimeoutFn mOnTimeout;
    void* const mContext;
    std::atomic<int64_t> mArmedAtNs{0};
    std::atomic<pthread_t> mCaller{};
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

} // namespace korvanix::script
