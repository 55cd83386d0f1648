#pragma once
// Per-frame profiler: a tree of timed tasks under one root per recording. Times are milliseconds from the
// record's start. When disabled, or when no record is open, tasks are inert handles. Main thread only.

#include "engine/core/Clock.h"
#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {

class EventEmitter;

class Profiler {
public:
    // A handle to an open task; default-constructed handles (and those of a disabled profiler) do nothing.
    class Task {
    public:
        Task() = default;
        // Closes this task, first closing (and reporting) any child still open.
        void done();
        bool active() const { return mProfiler != nullptr; }

    private:
        friend class Profiler;
        Task(Profiler* profiler, size_t node) : mProfiler(profiler), mNode(node) {}
        Profiler* mProfiler = nullptr;
        size_t mNode = 0;
    };

    struct LoggedCall {
        double durationMs = 0;
        size_t count = 0;
    };

    // `bus` receives "profiler:update" at each endRecord; may be null.
    Profiler(const Clock& clock, EventEmitter* bus);

    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool enabled() const { return mEnabled; }

    void startRecord();
    Task start(std::string subsystem, std::string task);
    void endRecord();

    template <typename Fn>
    auto measure(std::string subsystem, std::string task, Fn&& fn) {
        Task t = start(std::move(subsystem), std::move(task));
        struct Closer {
            Task& t;
            ~Closer() { t.done(); }
        } closer{t};
        return fn();
    }

    // Sums duration and count per name across the recording.
    template <typename Fn>
    auto logCall(const std::string& name, Fn&& fn) {
        double started = mClock.nowMs();
        struct Account {
            Profiler& p;
            const std::string& name;
            double started;
            ~Account() {
                auto& call = p.mLoggedCalls[name];
                call.durationMs += p.mClock.nowMs() - started;
                call.count += 1;
            }
        } account{*this, name, started};
        return fn();
    }

    // The last finished recording: {subsystem, name, start, end, duration, children: [...]}; undefined if none.
    const Value& lastRecording() const { return mLastRecording; }
    const std::map<std::string, LoggedCall>& loggedCalls() const { return mLoggedCalls; }

private:
    struct Node {
        std::string subsystem;
        std::string name;
        double start = 0;
        double end = 0;
        bool closed = false;
        std::vector<size_t> children;
    };

    void close(size_t node);
    Value toValue(size_t node) const;

    const Clock& mClock;
    EventEmitter* mBus;
    bool mEnabled = true;
    double mRecordStart = 0;
    std::vector<Node> mNodes; // mNodes[0] is the root while a record is open
    std::vector<size_t> mStack;
    Value mLastRecording;
    std::map<std::string, LoggedCall> mLoggedCalls;
};

} // namespace korvanix
