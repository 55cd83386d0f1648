#pragma once
// The per-thread microtask queue: promise continuations run from here, in FIFO order, never inside the call that
// settled the promise. The event loop drains it after every task it runs; code running outside a loop (tests,
// start-up) drains it itself.

#include <cstddef>
#include <functional>

namespace korvanix {

class Microtasks {
public:
    using Task = std::function<void()>;

    // Appends a task to this thread's queue.
    static void enqueue(Task task);

    // Runs tasks until the queue is empty, including tasks enqueued while draining. A task that throws is logged
    // ("Uncaught exception in microtask: ...") and the queue goes on. Re-entrant: a nested drain simply takes the
    // next tasks, so the global order stays FIFO.
    static void drain();

    // Number of tasks waiting on this thread.
    static std::size_t pending();
};

} // namespace korvanix
