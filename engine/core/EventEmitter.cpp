/*
 * Stores listeners per event name in two maps, one for regular and one for once listeners, plus a
 * list of catch-all functions. Each record carries an optional owner for bulk removal. emitSync
 * walks the catch-all, regular and once lists by index, logs listener exceptions instead of
 * propagating them, and joins any returned promises with whenAll. emit wraps emitSync so callers
 * always get a promise. Debug mode also accumulates per-event timing and counts, which
 * setDebugMode logs and resets.
 */
#include "engine/core/EventEmitter.h"

#include <chrono>
#include <cmath>

namespace korvanix {

// Creates the name's list on first use and does not check for duplicates. The returned handle is
// what off needs later.
ListenerHandle EventEmitter::on(std::string_view name, ListenerHandle listener, const void* owner) {
    auto it = mListeners.find(name);
    if (it == mListeners.end()) it = mListeners.emplace(std::string(name), std::vector<Record>{}).first;
    it->second.push_back({listener, owner});
    return listener;
}

ListenerHandle EventEmitter::once(std::string_view name, ListenerHandle listener, const void* owner) {
    auto it = mOnceListeners.find(name);
    if (it == mOnceListeners.end()) it = mOnceListeners.emplace(std::string(name), std::vector<Record>{}).first;
    it->second.push_back({listener, owner});
    return listener;
}

// List nodes are never erased (only emptied), so a delivery in progress can keep a reference to its list.
size_t EventEmitter::removeFrom(RecordMap& map, std::string_view name, const ListenerHandle* listener,
                                const void* owner) {
    auto it = map.find(name);
    if (it == map.end()) return 0;
    // The owner must match exactly, so a listener registered with an owner is not removed by off
    // with nullptr. A null listener pointer matches every listener of that owner.
    return std::erase_if(it->second, [&](const Record& record) {
        return record.owner == owner && (!listener || record.listener == *listener);
    });
}

size_t EventEmitter::off(std::string_view name, const ListenerHandle& listener, const void* owner) {
    return removeFrom(mListeners, name, &listener, owner) + removeFrom(mOnceListeners, name, &listener, owner);
}

size_t EventEmitter::offByOwner(std::string_view name, const void* owner) {
    return removeFrom(mListeners, name, nullptr, owner) + removeFrom(mOnceListeners, name, nullptr, owner);
}

size_t EventEmitter::offAllByOwner(const void* owner) {
    size_t removed = 0;
    // Unlike offByOwner, this sweeps every event name and the catch-all list as well.
    for (auto* map : {&mListeners, &mOnceListeners})
        for (auto& [name, list] : *map)
            removed += std::erase_if(list, [owner](const Record& record) { return record.owner == owner; });
    removed += std::erase_if(mCatchAll, [owner](const CatchAllRecord& record) { return record.owner == owner; });
    return removed;
}

void EventEmitter::catchAll(CatchAllFunction fn, const void* owner) {
    // Wrapped in shared_ptr so emitSync can hold its own reference while the function runs.
    mCatchAll.push_back({std::make_shared<CatchAllFunction>(std::move(fn)), owner});
}

void EventEmitter::clearCatchAllListeners() { mCatchAll.clear(); }

// Empties the lists but keeps their map nodes, so a delivery in progress still holds a valid list
// reference.
void EventEmitter::clear() {
    for (auto& [name, list] : mListeners) list.clear();
    for (auto& [name, list] : mOnceListeners) list.clear();
}

size_t EventEmitter::listenerCount(std::string_view name) const {
    size_t n = 0;
    if (auto it = mListeners.find(name); it != mListeners.end()) n += it->second.size();
    if (auto it = mOnceListeners.find(name); it != mOnceListeners.end()) n += it->second.size();
    return n;
}

namespace {

void logListenerFailure(std::string_view name, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_any_cast&) {
        logError("Error in listener of event \"{}\": the listener does not accept the event's arguments", name);
    } catch (const std::exception& e) {
        logError("Error in listener of event \"{}\": {}", name, e.what());
    } catch (...) {
        logError("Error in listener of event \"{}\": unknown exception", name);
    }
}

} // namespace

std::optional<Promise<void>> EventEmitter::emitSync(std::string_view name, EventArgs args) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<Promise<void>> pending;
    size_t reached = 0;

    auto collect = [&](std::optional<Promise<void>>&& result) {
        if (result) pending.push_back(std::move(*result));
    };

    // Walk by index over the live lists: listeners added meanwhile are appended and reached in this delivery.
    for (size_t i = 0; i < mCatchAll.size(); ++i) {
        // Copied out of the vector so the function stays alive even if the listener removes or
        // clears catch-all entries while it runs.
        auto fn = mCatchAll[i].fn;
        ++reached;
        try {
            collect((*fn)(name, args));
        } catch (...) {
            logListenerFailure(name, std::current_exception());
        }
    }
    for (RecordMap* map : {&mListeners, &mOnceListeners}) {
        auto it = map->find(name);
        if (it == map->end()) continue;
        std::vector<Record>& list = it->second;
        for (size_t i = 0; i < list.size(); ++i) {
            // Copied for the same reason: the record may be erased while the listener runs.
            ListenerHandle listener = list[i].listener;
            ++reached;
            try {
                collect(listener->call(args));
            } catch (...) {
                logListenerFailure(name, std::current_exception());
            }
        }
        // Emptied only after the walk, so once listeners added during this delivery are still
        // reached and then dropped.
        if (map == &mOnceListeners) list.clear();
    }

    // Events named "log" are never counted.
    if (mDebug && name != "log") {
        // Durations are floored to whole milliseconds. A 3.7 ms delivery records 3 and is not
        // reported as expensive, since only values above 3 are.
        double ms = std::floor(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                                   .count());
        auto& stats = mStats[std::string(name)];
        stats.count += 1;
        stats.durationMs += ms;
        stats.asyncResults += pending.size();
        stats.listenersReached += reached;
        mTotalDurationMs += ms;
        if (ms > 3) logInfo("Expensive event {}: {}ms", name, ms);
    }

    // nullopt when no listener returned a promise, which lets synchronous callers skip the join.
    if (pending.empty()) return std::nullopt;
    return whenAll(std::move(pending));
}

Promise<void> EventEmitter::emit(std::string_view name, EventArgs args) {
    auto result = emitSync(name, std::move(args));
    // With no asynchronous listener, the caller still gets a promise, already resolved.
    if (result) return std::move(*result);
    return Promise<void>::resolved();
}

void EventEmitter::setDebugMode(bool enabled) {
    // Statistics are logged only when switching from on to off; any call then clears them.
    if (mDebug && !enabled) {
        Value captured = Value::array();
        for (const auto& [type, stats] : mStats) {
            captured.push(Value::object({{"type", type},
                                         {"count", stats.count},
                                         {"duration", stats.durationMs},
                                         {"asyncResults", stats.asyncResults},
                                         {"listeners", stats.listenersReached}}));
        }
        logInfo("Captured events: {}", captured.toJson());
        logInfo("Total duration: {}ms", numberToString(mTotalDurationMs));
    }
    mDebug = enabled;
    mStats.clear();
    mTotalDurationMs = 0;
}

// A function-local static, constructed on first use.
EventEmitter& eventBus() {
    static EventEmitter bus;
    return bus;
}

} // namespace korvanix
