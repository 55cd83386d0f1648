/*
 * Keeps one deque of tasks per thread, created on first use. enqueue appends to it, and drain
 * empties it front to back, logging whatever a task throws.
 */
#include "engine/core/Microtasks.h"

#include "engine/core/Logger.h"
#include "engine/core/PromiseState.h"

#include <deque>
#include <utility>

namespace korvanix {
namespace {

std::deque<Microtasks::Task>& queue() {
    thread_local std::deque<Microtasks::Task> tasks;
    return tasks;
}

} // namespace

void Microtasks::enqueue(Task task) { queue().push_back(std::move(task)); }

void Microtasks::drain() {
    auto& tasks = queue();
    while (!tasks.empty()) {
        // The task is taken out before it runs, so a nested drain starts at the next task.
        Task task = std::move(tasks.front());
        tasks.pop_front();
        try {
            task();
        } catch (...) {
            logError("Uncaught exception in microtask: {}", detail::describeException(std::current_exception()));
        }
    }
}

std::size_t Microtasks::pending() { return queue().size(); }

} // namespace korvanix
