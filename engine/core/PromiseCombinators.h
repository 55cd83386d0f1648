#pragma once
// Waiting for several promises at once. Every input counts as observed, so its rejection is never reported as
// uncaught on its own; the combined promise carries it instead. Main thread only.
//
// - whenAll: the values in input order once all are fulfilled; rejects with the first rejection to happen.
//   An empty list is fulfilled at once.
// - whenAllSettled: every outcome in input order; never rejects.
// - race: settles like the first input to settle. An empty list never settles.

#include "engine/core/Promise.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace korvanix {

namespace detail {

// Registers fn(const Settled<T>&) on `promise` without creating another promise.
template <class T, class F>
void onSettled(const Promise<T>& promise, F fn) {
    const auto& state = PromiseAccess::state(promise);
    state->markHandled();
    state->addCallback([state, fn = std::move(fn)]() mutable { fn(state->result()); });
}

} // namespace detail

template <class T>
    requires(!std::is_void_v<T>)
Promise<std::vector<T>> whenAll(std::vector<Promise<T>> promises) {
    if (promises.empty()) {
        return Promise<std::vector<T>>::resolved({});
    }
    struct Gather {
        Deferred<std::vector<T>> out;
        std::vector<std::optional<T>> values;
        std::size_t remaining = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->values.resize(promises.size());
    gather->remaining = promises.size();
    Promise<std::vector<T>> result = gather->out.promise();
    for (std::size_t i = 0; i < promises.size(); ++i) {
        detail::onSettled(promises[i], [gather, i](const Settled<T>& settled) {
            if (settled.isRejected()) {
                gather->out.reject(settled.error());
                return;
            }
            gather->values[i].emplace(settled.value());
            if (--gather->remaining == 0) {
                std::vector<T> values;
                values.reserve(gather->values.size());
                for (auto& value : gather->values) {
                    values.push_back(std::move(*value));
                }
                gather->out.resolve(std::move(values));
            }
        });
    }
    return result;
}

inline Promise<void> whenAll(std::vector<Promise<void>> promises) {
    if (promises.empty()) {
        return Promise<void>::resolved();
    }
    struct Gather {
        Deferred<void> out;
        std::size_t remaining = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->remaining = promises.size();
    Promise<void> result = gather->out.promise();
    for (const auto& promise : promises) {
        detail::onSettled(promise, [gather](const Settled<void>& settled) {
            if (settled.isRejected()) {
                gather->out.reject(settled.error());
            } else if (--gather->remaining == 0) {
                gather->out.resolve();
            }
        });
    }
    return result;
}

template <class T>
Promise<std::vector<Settled<T>>> whenAllSettled(std::vector<Promise<T>> promises) {
    if (promises.empty()) {
        return Promise<std::vector<Settled<T>>>::resolved({});
    }
    struct Gather {
        Deferred<std::vector<Settled<T>>> out;
        std::vector<std::optional<Settled<T>>> outcomes;
        std::size_t remaining = 0;
    };
    auto gather = std::make_shared<Gather>();
    gather->outcomes.resize(promises.size());
    gather->remaining = promises.size();
    Promise<std::vector<Settled<T>>> result = gather->out.promise();
    for (std::size_t i = 0; i < promises.size(); ++i) {
        detail::onSettled(promises[i], [gather, i](const Settled<T>& settled) {
            gather->outcomes[i].emplace(settled);
            if (--gather->remaining == 0) {
                std::vector<Settled<T>> outcomes;
                outcomes.reserve(gather->outcomes.size());
                for (auto& outcome : gather->outcomes) {
                    outcomes.push_back(std::move(*outcome));
                }
                gather->out.resolve(std::move(outcomes));
            }
        });
    }
    return result;
}

template <class T>
Promise<T> race(std::vector<Promise<T>> promises) {
    // Shared by the inputs' callbacks: once they are all gone without settling, the race is abandoned.
    auto out = std::make_shared<Deferred<T>>();
    Promise<T> result = out->promise();
    for (const auto& promise : promises) {
        detail::onSettled(promise, [out](const Settled<T>& settled) {
            if (settled.isRejected()) {
                out->reject(settled.error());
            } else if constexpr (std::is_void_v<T>) {
                out->resolve();
            } else {
                out->resolve(settled.value());
            }
        });
    }
    return result;
}

} // namespace korvanix
