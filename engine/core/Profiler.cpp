/*
 * Builds each recording as a flat vector of nodes linked by child indices, plus a stack of the
 * open ones. startRecord opens root 0, start pushes a child of the top node, and Task::done closes
 * it. endRecord closes the root, converts the tree to a Value and emits it on the bus.
 */
#include "engine/core/Profiler.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"

namespace korvanix {

Profiler::Profiler(const Clock& clock, EventEmitter* bus) : mClock(clock), mBus(bus) {}

void Profiler::startRecord() {
    // A second startRecord while one is open is ignored, keeping the current tree.
    if (!mEnabled || !mStack.empty()) return;
    mNodes.clear();
    mLoggedCalls.clear();
    mRecordStart = mClock.nowMs();
    mNodes.push_back({"Main", "Total", mRecordStart, 0, false, {}});
    mStack.push_back(0);
}

Profiler::Task Profiler::start(std::string subsystem, std::string task) {
    // Without an open record the handle returned is inert, so calling done() on it does nothing.
    if (!mEnabled || mStack.empty()) return {};
    size_t index = mNodes.size();
    mNodes.push_back({std::move(subsystem), std::move(task), mClock.nowMs(), 0, false, {}});
    mNodes[mStack.back()].children.push_back(index);
    mStack.push_back(index);
    return Task(this, index);
}

void Profiler::Task::done() {
    if (!mProfiler) return;
    mProfiler->close(mNode);
    mProfiler = nullptr;
}

void Profiler::close(size_t node) {
    if (node >= mNodes.size() || mNodes[node].closed) return;
    double now = mClock.nowMs();
    // Closes and pops every node opened after `node` that is still open, giving each the same end
    // time.
    while (!mStack.empty() && mStack.back() != node) {
        logWarn("Profiler task is marked as done, but one of its child's is not!");
        mNodes[mStack.back()].closed = true;
        mNodes[mStack.back()].end = now;
        mStack.pop_back();
    }
    if (!mStack.empty()) mStack.pop_back();
    mNodes[node].closed = true;
    mNodes[node].end = now;
}

Value Profiler::toValue(size_t index) const {
    const Node& node = mNodes[index];
    Value children = Value::array();
    for (size_t child : node.children) children.push(toValue(child));
    return Value::object({{"subsystem", node.subsystem},
                          {"name", node.name},
                          {"start", node.start - mRecordStart},
                          {"end", node.end - mRecordStart},
                          {"duration", node.end - node.start},
                          {"children", std::move(children)}});
}

void Profiler::endRecord() {
    if (mStack.empty()) return;
    // Closing the root also closes any task that is still open.
    close(0);
    mLastRecording = toValue(0);
    if (mBus) {
        Value calls = Value::array();
        // Logged calls accumulate from the startRecord that last cleared them.
        for (const auto& [name, call] : mLoggedCalls)
            calls.push(Value::object({{"name", name}, {"duration", call.durationMs}, {"count", call.count}}));
        mBus->emit(events::ProfilerUpdate, {mLastRecording, calls});
    }
}

} // namespace korvanix
