#pragma once
// Named events between the engine's parts. One instance is the process-wide bus (`eventBus()`); items, scene
// objects and services carry their own for events only their owners care about. Main thread only.
//
// Delivery of one event: catch-all listeners (given the event name first), then regular listeners, then once
// listeners (whose list is emptied afterwards), each in registration order. A listener added to an event while
// that event is being delivered is reached in the same delivery. A listener that throws is logged and skipped.
// A listener may return a Promise<void>; `emit` joins those promises, so awaiting it waits for them.
//
// Arguments travel as std::any so that listeners can receive engine objects as well as Values. `on` with a typed
// callable unpacks them: `bus.on("item:stateChanged", [](const Value& record) {...})`. A listener whose
// parameter types do not match what was emitted is logged as an error and skipped.

#include "engine/core/Logger.h"
#include "engine/core/Promise.h"
#include "engine/core/PromiseCombinators.h"
#include "engine/core/Value.h"

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace korvanix {

using EventArgs = std::vector<std::any>;

// A listener's identity: registering the same handle twice (say with `on` and `once`) delivers to it twice,
// and `off` with the handle removes every registration of it.
struct ListenerFunction {
    std::function<std::optional<Promise<void>>(const EventArgs&)> call;
};
using ListenerHandle = std::shared_ptr<ListenerFunction>;
using CatchAllFunction = std::function<std::optional<Promise<void>>(std::string_view, const EventArgs&)>;

namespace detail {

template <typename T>
struct CallableTraits : CallableTraits<decltype(&T::operator())> {};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<std::decay_t<A>...>;
};
template <typename C, typename R, typename... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (C::*)(A...) const> {};

template <typename T>
const T& anyArg(const EventArgs& args, size_t index) {
    // Missing trailing arguments read as a default value (as an absent JavaScript argument reads as undefined).
    static const T fallback{};
    if (index >= args.size() || !args[index].has_value()) return fallback;
    if (const T* value = std::any_cast<T>(&args[index])) return *value;
    if constexpr (std::is_same_v<T, Value>) {
        // Plain scalars emitted without wrapping still reach listeners that take a Value.
        thread_local Value converted;
        const std::any& a = args[index];
        if (auto* s = std::any_cast<std::string>(&a)) return converted = Value(*s);
        if (auto* c = std::any_cast<const char*>(&a)) return converted = Value(*c);
        if (auto* d = std::any_cast<double>(&a)) return converted = Value(*d);
        if (auto* i = std::any_cast<int>(&a)) return converted = Value(*i);
        if (auto* b = std::any_cast<bool>(&a)) return converted = Value(*b);
    }
    throw std::bad_any_cast();
}

template <typename Fn, typename... A, size_t... I>
auto invokeWithArgs(Fn& fn, const EventArgs& args, std::tuple<A...>*, std::index_sequence<I...>) {
    return fn(anyArg<A>(args, I)...);
}

template <typename Tuple>
struct TakesRawArgs : std::false_type {};
template <>
struct TakesRawArgs<std::tuple<EventArgs>> : std::true_type {};

template <typename Fn>
std::optional<Promise<void>> invokeListener(Fn& fn, const EventArgs& args) {
    using Traits = CallableTraits<Fn>;
    using ArgsTuple = typename Traits::Args;
    using Result = typename Traits::Result;
    constexpr size_t arity = std::tuple_size_v<ArgsTuple>;
    if constexpr (TakesRawArgs<ArgsTuple>::value) {
        if constexpr (std::is_void_v<Result>) {
            fn(args);
            return std::nullopt;
        } else {
            return std::optional<Promise<void>>(fn(args));
        }
    } else {
        auto* tag = static_cast<ArgsTuple*>(nullptr);
        if constexpr (std::is_void_v<Result>) {
            invokeWithArgs(fn, args, tag, std::make_index_sequence<arity>{});
            return std::nullopt;
        } else {
            return std::optional<Promise<void>>(invokeWithArgs(fn, args, tag, std::make_index_sequence<arity>{}));
        }
    }
}

} // namespace detail

// Wraps a callable taking typed arguments (or `const EventArgs&`) and returning void or Promise<void>.
template <typename Fn>
ListenerHandle makeListener(Fn fn) {
    auto handle = std::make_shared<ListenerFunction>();
    handle->call = [fn = std::move(fn)](const EventArgs& args) mutable { return detail::invokeListener(fn, args); };
    return handle;
}

class EventEmitter {
public:
    EventEmitter() = default;
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;
    virtual ~EventEmitter() = default;

    // Registration. `owner` is any identity used to remove listeners in bulk; nullptr means none.
    ListenerHandle on(std::string_view name, ListenerHandle listener, const void* owner = nullptr);
    ListenerHandle once(std::string_view name, ListenerHandle listener, const void* owner = nullptr);
    template <typename Fn>
        requires(!std::is_convertible_v<Fn, ListenerHandle>)
    ListenerHandle on(std::string_view name, Fn fn, const void* owner = nullptr) {
        return on(name, makeListener(std::move(fn)), owner);
    }
    template <typename Fn>
        requires(!std::is_convertible_v<Fn, ListenerHandle>)
    ListenerHandle once(std::string_view name, Fn fn, const void* owner = nullptr) {
        return once(name, makeListener(std::move(fn)), owner);
    }

    // Removes, from the regular and once lists of `name`, every record of `listener` with exactly this owner.
    size_t off(std::string_view name, const ListenerHandle& listener, const void* owner = nullptr);
    size_t offByOwner(std::string_view name, const void* owner);
    // Removes every listener of `owner` from every event, catch-all listeners included.
    size_t offAllByOwner(const void* owner);

    void catchAll(CatchAllFunction fn, const void* owner = nullptr);
    void clearCatchAllListeners();
    // Drops all regular and once listeners; catch-all listeners stay.
    void clear();

    size_t listenerCount(std::string_view name) const;
    bool hasListener(std::string_view name) const { return listenerCount(name) > 0; }

    // Delivers now. Returns nothing when no listener answered asynchronously, else the joint future.
    std::optional<Promise<void>> emitSync(std::string_view name, EventArgs args = {});
    // Delivers now, exactly like emitSync, and returns a future for the asynchronous listeners' completion.
    Promise<void> emit(std::string_view name, EventArgs args = {});

    template <typename... A>
    Promise<void> emitArgs(std::string_view name, A&&... args) {
        return emit(name, EventArgs{std::any(std::forward<A>(args))...});
    }

    // Statistics of emissions; switching off after being on logs them. Either switch clears them.
    void setDebugMode(bool enabled);

    struct EventStats {
        size_t count = 0;
        double durationMs = 0;
        size_t asyncResults = 0;
        size_t listenersReached = 0;
    };
    const std::map<std::string, EventStats, std::less<>>& stats() const { return mStats; }

private:
    struct Record {
        ListenerHandle listener;
        const void* owner;
    };
    struct CatchAllRecord {
        std::shared_ptr<CatchAllFunction> fn;
        const void* owner;
    };
    using RecordMap = std::map<std::string, std::vector<Record>, std::less<>>;

    static size_t removeFrom(RecordMap& map, std::string_view name, const ListenerHandle* listener,
                             const void* owner);

    RecordMap mListeners;
    RecordMap mOnceListeners;
    std::vector<CatchAllRecord> mCatchAll;

    bool mDebug = false;
    std::map<std::string, EventStats, std::less<>> mStats;
    double mTotalDurationMs = 0;
};

// The process-wide bus.
EventEmitter& eventBus();

} // namespace korvanix
