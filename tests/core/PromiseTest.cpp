/*
 * Tests the Promise type, its Deferred producer and the whenAll, whenAllSettled and race
 * combinators. Settling a promise never runs continuations inline. Each awaiting coroutine or then
 * callback is queued on the shared Microtasks queue and runs on drain, in registration order. A
 * coroutine returning Promise starts at once, runs to its first co_await, and turns a throw into a
 * rejection. The tests also check when an unobserved rejection is logged as its state dies, and
 * that coroutines waiting on a promise that can no longer settle are destroyed without resuming.
 */
#include "engine/core/Logger.h"
#include "engine/core/Microtasks.h"
#include "engine/core/Promise.h"
#include "engine/core/PromiseCombinators.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanix {
namespace {

using Trace = std::vector<std::string>;

// Builds an exception_ptr holding a runtime_error with the given message.
std::exception_ptr error(const char* what) { return std::make_exception_ptr(std::runtime_error(what)); }

// Rethrows the exception_ptr, since that is the only way to reach the exception's what() text.
std::string messageOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    }
}

// Every test starts and ends with an empty microtask queue, so one test's leftovers never run in another.
class PromiseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Microtasks::pending(), 0u); }
    // Draining after every test keeps continuations queued by one test from running in the next.
    void TearDown() override { Microtasks::drain(); }
};

Promise<int> record(Promise<int> input, Trace& trace, std::string name) {
    int value = co_await input;
    trace.push_back(name + ":" + std::to_string(value));
    co_return value;
}

TEST_F(PromiseTest, ContinuationsRunFromMicrotasksInRegistrationOrderNeverInsideResolve) {
    Trace trace;
    Deferred<int> a;
    Deferred<int> b;
    Promise<int> first = record(a.promise(), trace, "first");
    Promise<int> second = record(b.promise(), trace, "second");
    Promise<int> third = record(a.promise(), trace, "third");
    Promise<void> viaThen = a.promise().then([&](const Settled<int>& s) { trace.push_back("then:" + std::to_string(s.value())); });

    EXPECT_TRUE(b.resolve(2));
    EXPECT_TRUE(a.resolve(1));
    EXPECT_TRUE(trace.empty()) << "a continuation ran inside resolve()";
    EXPECT_TRUE(first.isPending());
    // Four continuations are queued: b's awaiter first because b resolved first, then a's two
    // coroutines and its then callback in registration order.
    EXPECT_EQ(Microtasks::pending(), 4u);

    Microtasks::drain();
    EXPECT_EQ(trace, (Trace{"second:2", "first:1", "third:1", "then:1"}));
    EXPECT_EQ(first.value(), 1);
    EXPECT_EQ(third.value(), 1);
    EXPECT_TRUE(viaThen.isFulfilled());
}

Promise<int> eagerBody(Trace& trace, Promise<int> input) {
    trace.push_back("started");
    int value = co_await input;
    trace.push_back("resumed");
    co_return value + 1;
}

TEST_F(PromiseTest, CoroutineBodyRunsAtCallUntilItsFirstAwait) {
    Trace trace;
    Deferred<int> gate;
    Promise<int> result = eagerBody(trace, gate.promise());
    // The body ran synchronously up to the co_await and then suspended.
    EXPECT_EQ(trace, (Trace{"started"}));
    EXPECT_TRUE(result.isPending());

    gate.resolve(41);
    Microtasks::drain();
    EXPECT_EQ(trace, (Trace{"started", "resumed"}));
    EXPECT_EQ(result.value(), 42);
}

TEST_F(PromiseTest, AwaitingAnAlreadySettledPromiseStillResumesFromTheQueue) {
    Trace trace;
    // The input is already fulfilled, yet the resumption is still queued, so nothing runs before
    // the drain.
    Promise<int> result = record(Promise<int>::resolved(5), trace, "settled");
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(result.isPending());
    Microtasks::drain();
    EXPECT_EQ(trace, (Trace{"settled:5"}));
    EXPECT_EQ(result.value(), 5);
}

Promise<size_t> lengthOf(Promise<std::string> input) {
    std::string text = co_await input;
    co_return text.size();
}

TEST_F(PromiseTest, EveryAwaiterOfOnePromiseGetsItsOwnCopyOfTheValue) {
    Deferred<std::string> text;
    std::vector<Promise<size_t>> lengths;
    for (int i = 0; i < 3; ++i) {
        lengths.push_back(lengthOf(text.promise()));
    }
    text.resolve(std::string(100, 'x'));
    Microtasks::drain();
    for (const auto& length : lengths) {
        EXPECT_EQ(length.value(), 100u);
    }
    // After three awaiters have read it, the Deferred's promise still holds the full string, so
    // awaiting does not move the value out.
    EXPECT_EQ(text.promise().value().size(), 100u);
}

Promise<std::unique_ptr<int>> makeBox(Promise<int> input) {
    int value = co_await input;
    co_return std::make_unique<int>(value);
}

Promise<int> unbox(Promise<std::unique_ptr<int>> box) {
    std::unique_ptr<int> owned = co_await box;
    co_return owned ? *owned : -1;
}

TEST_F(PromiseTest, MoveOnlyValuesTravelThroughAwait) {
    Deferred<int> gate;
    Promise<std::unique_ptr<int>> box = makeBox(gate.promise());
    // unbox awaits a promise of a move-only type, and co_await hands over the owned pointer.
    Promise<int> value = unbox(box);
    gate.resolve(7);
    Microtasks::drain();
    EXPECT_EQ(value.value(), 7);
}

Promise<int> failAfter(Promise<void> gate) {
    co_await gate;
    throw std::out_of_range("deep failure");
}

Promise<int> addOneTo(Promise<void> gate) {
    Promise<int> inner = failAfter(gate);
    int value = co_await inner;
    co_return value + 1;
}

Promise<std::string> catchFrom(Promise<void> gate) {
    Promise<int> middle = addOneTo(gate);
    try {
        co_await middle;
    } catch (const std::out_of_range& e) {
        co_return std::string("caught: ") + e.what();
    }
    co_return "nothing thrown";
}

TEST_F(PromiseTest, RejectionPropagatesThroughNestedAwaitsWithItsTypeIntact) {
    LogCapture log;
    Deferred<void> gate;
    Promise<std::string> outer = catchFrom(gate.promise());
    // A second chain on the same gate keeps its rejection in middle so the error can be inspected.
    Promise<int> middle = addOneTo(gate.promise());
    gate.resolve();
    Microtasks::drain();

    EXPECT_EQ(outer.value(), "caught: deep failure");
    ASSERT_TRUE(middle.isRejected());
    EXPECT_THROW(middle.value(), std::out_of_range);
    EXPECT_EQ(messageOf(middle.error()), "deep failure");
    // Dropping both states after inspection must log nothing, because every rejection along the
    // way was observed.
    outer = {};
    middle = {};
    EXPECT_EQ(log.count("Uncaught"), 0u) << "every rejection on the way was awaited";
}

Promise<int> throwAtOnce() {
    // The throw happens before any co_await, yet it rejects the returned promise instead of
    // escaping the call.
    throw std::invalid_argument("before any await");
    co_return 0;
}

TEST_F(PromiseTest, ThrowBeforeTheFirstAwaitRejectsTheReturnedPromise) {
    Promise<int> result = throwAtOnce();
    ASSERT_TRUE(result.isRejected());
    EXPECT_THROW(result.value(), std::invalid_argument);
}

Promise<int> passThrough(Promise<int> input) {
    int value = co_await input;
    co_return value;
}

TEST_F(PromiseTest, UnobservedRejectionIsLoggedWhenItsStateDies) {
    struct Case {
        const char* name;
        std::function<void()> scenario;
        size_t expectedLines;
        const char* expectedText;
    };
    // Each case counts "Uncaught" lines: a rejection never read through error(), value(), await or
    // then is logged once as its state dies, as "unknown exception" for a non-std payload. whenAll
    // observes its input, so only its dropped output is reported. A fulfilled promise logs
    // nothing.
    const std::vector<Case> cases = {
        {"rejected Deferred dropped", [] { Deferred<int> d; d.reject(error("lost")); }, 1, "Uncaught (in promise): lost"},
        {"rejected() dropped", [] { (void)Promise<void>::rejected(error("lost")); }, 1, "Uncaught (in promise): lost"},
        {"throwing coroutine ignored", [] { (void)throwAtOnce(); }, 1, "Uncaught (in promise): before any await"},
        {"non-std exception", [] { (void)Promise<int>::rejected(std::make_exception_ptr(42)); }, 1,
         "Uncaught (in promise): unknown exception"},
        {"error() inspected", [] { (void)Promise<int>::rejected(error("lost")).error(); }, 0, "Uncaught"},
        {"value() inspected",
         [] { EXPECT_THROW((void)Promise<int>::rejected(error("lost")).value(), std::runtime_error); }, 0, "Uncaught"},
        // The awaited input is observed; the awaiting coroutine's own, unobserved rejection is the one reported.
        {"awaited by an ignored coroutine", [] { (void)passThrough(Promise<int>::rejected(error("lost"))); }, 1,
         "Uncaught (in promise): lost"},
        {"then() attached", [] { (void)Promise<int>::rejected(error("lost")).then([](const Settled<int>&) {}); }, 0,
         "Uncaught"},
        {"whenAll input and dropped output",
         [] { (void)whenAll(std::vector<Promise<int>>{Promise<int>::rejected(error("lost")), Promise<int>::resolved(1)}); },
         1, "Uncaught (in promise): lost"},
        {"fulfilled and dropped", [] { (void)Promise<int>::resolved(1); }, 0, "Uncaught"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        c.scenario();
        // Draining inside the case lets queued continuations settle and the states die while this
        // case's LogCapture is still active.
        Microtasks::drain();
        EXPECT_EQ(log.count("Uncaught"), c.expectedLines);
        if (c.expectedLines > 0) {
            EXPECT_TRUE(log.contains(c.expectedText));
            EXPECT_EQ(log.countAt(LogLevel::Error), c.expectedLines);
        }
    }
}

TEST_F(PromiseTest, DeferredFirstOutcomeWins) {
    Deferred<int> resolvedFirst;
    EXPECT_TRUE(resolvedFirst.resolve(1));
    EXPECT_FALSE(resolvedFirst.resolve(2));
    EXPECT_FALSE(resolvedFirst.reject(error("late")));
    EXPECT_EQ(resolvedFirst.promise().value(), 1);

    Deferred<void> rejectedFirst;
    EXPECT_TRUE(rejectedFirst.reject(error("first")));
    EXPECT_FALSE(rejectedFirst.resolve());
    EXPECT_EQ(messageOf(rejectedFirst.promise().error()), "first");

    Deferred<int> copies;
    // Copies of a Deferred share one state, so the first outcome from any copy wins for all of
    // them.
    Deferred<int> copy = copies;
    EXPECT_TRUE(copy.resolve(3));
    EXPECT_FALSE(copies.resolve(4));
    EXPECT_EQ(copies.promise().value(), 3);
}

TEST_F(PromiseTest, RejectingWithANullErrorStillCarriesAnError) {
    Deferred<int> d;
    // A null exception_ptr still leaves a non-null error, and value() throws runtime_error.
    d.reject(nullptr);
    ASSERT_TRUE(d.promise().isRejected());
    EXPECT_TRUE(d.promise().error());
    EXPECT_THROW(d.promise().value(), std::runtime_error);
}

TEST_F(PromiseTest, InspectingAPendingPromiseIsAContractViolation) {
    Deferred<int> d;
    // Reading either side of a pending promise throws logic_error, and a default-constructed
    // Promise is not valid.
    EXPECT_THROW(d.promise().value(), std::logic_error);
    EXPECT_THROW(d.promise().error(), std::logic_error);
    EXPECT_FALSE(Promise<int>().valid());
}

TEST_F(PromiseTest, ThenPassesTheOutcomeAndTurnsItsResultOrThrowIntoAPromise) {
    Deferred<int> source;
    // then passes the Settled outcome. The callback's return becomes the new value and its throw
    // becomes a rejection. On a rejected source the callback still runs and can read error().
    Promise<std::string> described = source.promise().then([](const Settled<int>& s) { return std::to_string(s.value() * 2); });
    Promise<int> failed = source.promise().then([](const Settled<int>&) -> int { throw std::runtime_error("in then"); });
    Promise<std::string> fromRejection =
        Promise<int>::rejected(error("upstream")).then([](const Settled<int>& s) { return messageOf(s.error()); });

    EXPECT_TRUE(described.isPending());
    source.resolve(21);
    Microtasks::drain();
    EXPECT_EQ(described.value(), "42");
    EXPECT_EQ(messageOf(failed.error()), "in then");
    EXPECT_EQ(fromRejection.value(), "upstream");
}

TEST_F(PromiseTest, WhenAllKeepsInputOrderAndRejectsWithTheFirstRejection) {
    Deferred<int> a, b, c;
    Promise<std::vector<int>> all = whenAll(std::vector<Promise<int>>{a.promise(), b.promise(), c.promise()});
    // Worked: with c and a resolved, all stays pending until b. The result follows input order 1,
    // 2, 3, not the order of settling.
    c.resolve(3);
    a.resolve(1);
    Microtasks::drain();
    EXPECT_TRUE(all.isPending());
    b.resolve(2);
    Microtasks::drain();
    EXPECT_EQ(all.value(), (std::vector<int>{1, 2, 3}));

    Deferred<int> x, y, z;
    Promise<std::vector<int>> failing = whenAll(std::vector<Promise<int>>{x.promise(), y.promise(), z.promise()});
    y.reject(error("y first"));
    x.reject(error("x second"));
    Microtasks::drain();
    // The first rejection, y, settles the result without waiting for z, and x's later rejection
    // does not replace it.
    ASSERT_TRUE(failing.isRejected()) << "must not wait for z";
    EXPECT_EQ(messageOf(failing.error()), "y first");

    // An empty input list gives a promise that is already fulfilled.
    EXPECT_TRUE(whenAll(std::vector<Promise<int>>{}).isFulfilled());
}

TEST_F(PromiseTest, WhenAllOfVoidPromises) {
    Deferred<void> a, b;
    Promise<void> all = whenAll(std::vector<Promise<void>>{a.promise(), b.promise()});
    a.resolve();
    Microtasks::drain();
    EXPECT_TRUE(all.isPending());
    b.resolve();
    Microtasks::drain();
    EXPECT_TRUE(all.isFulfilled());

    Deferred<void> c, d;
    Promise<void> failing = whenAll(std::vector<Promise<void>>{c.promise(), d.promise()});
    d.reject(error("d"));
    Microtasks::drain();
    EXPECT_EQ(messageOf(failing.error()), "d");
    // As with values, an empty list of void promises is fulfilled at once.
    EXPECT_TRUE(whenAll(std::vector<Promise<void>>{}).isFulfilled());
}

TEST_F(PromiseTest, WhenAllSettledReportsEveryOutcomeInInputOrder) {
    LogCapture log;
    {
        Deferred<int> a, b, c;
        // Unlike whenAll, this waits for every input even after b rejects, and keeps each outcome
        // at its input's index.
        auto all = whenAllSettled(std::vector<Promise<int>>{a.promise(), b.promise(), c.promise()});
        c.resolve(3);
        b.reject(error("b failed"));
        Microtasks::drain();
        EXPECT_TRUE(all.isPending());
        a.resolve(1);
        Microtasks::drain();
        const auto& outcomes = all.value();
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[0].value(), 1);
        EXPECT_EQ(messageOf(outcomes[1].error()), "b failed");
        EXPECT_EQ(outcomes[2].value(), 3);

        Deferred<void> v;
        auto voids = whenAllSettled(std::vector<Promise<void>>{v.promise()});
        v.reject(error("void failed"));
        Microtasks::drain();
        EXPECT_TRUE(voids.value()[0].isRejected());
    }
    EXPECT_EQ(log.count("Uncaught"), 0u) << "rejected inputs were observed by whenAllSettled";
}

TEST_F(PromiseTest, RaceSettlesLikeTheFirstInputToSettle) {
    struct Case {
        const char* name;
        int winner;
        bool winnerRejects;
    };
    // Each case names the winner's index and whether it rejects. The other inputs resolve right
    // after, before any drain, so the first one settled wins, not the lowest index. Worked: in the
    // first case input 1 resolves with 101 first, so race gives 101.
    for (const Case& c : {Case{"fulfil wins", 1, false}, Case{"reject wins", 2, true}, Case{"first input wins", 0, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<Deferred<int>> inputs(3);
        std::vector<Promise<int>> promises;
        for (auto& input : inputs) {
            promises.push_back(input.promise());
        }
        Promise<int> winner = race(promises);
        if (c.winnerRejects) {
            inputs[c.winner].reject(error("winner"));
        } else {
            inputs[c.winner].resolve(100 + c.winner);
        }
        for (int i = 0; i < 3; ++i) {
            if (i != c.winner) {
                inputs[i].resolve(i);
            }
        }
        Microtasks::drain();
        if (c.winnerRejects) {
            EXPECT_EQ(messageOf(winner.error()), "winner");
        } else {
            EXPECT_EQ(winner.value(), 100 + c.winner);
        }
    }

    Deferred<void> slow, fast;
    // A void race fulfils once any input fulfils, with slow still pending.
    Promise<void> voidRace = race(std::vector<Promise<void>>{slow.promise(), fast.promise()});
    fast.resolve();
    Microtasks::drain();
    EXPECT_TRUE(voidRace.isFulfilled());
}

// Lives in this file's anonymous namespace, so it does not clash with the struct of the same name
// in another test file.
struct SetOnDestroy {
    bool& flag;
    ~SetOnDestroy() { flag = true; }
};

Promise<int> guardedWait(Promise<int> input, bool& destroyed, bool& resumed) {
    SetOnDestroy guard{destroyed};
    int value = co_await input;
    resumed = true;
    co_return value;
}

Promise<int> awaitInner(Promise<int> inner, bool& destroyed) {
    SetOnDestroy guard{destroyed};
    int value = co_await inner;
    co_return value;
}

TEST_F(PromiseTest, CoroutinesWaitingOnAnAbandonedPromiseAreDestroyedWithoutResuming) {
    bool innerDestroyed = false, innerResumed = false, outerDestroyed = false;
    Promise<int> inner;
    Promise<int> outer;
    Promise<std::string> chained;
    {
        Deferred<int> neverResolved;
        inner = guardedWait(neverResolved.promise(), innerDestroyed, innerResumed);
        outer = awaitInner(inner, outerDestroyed);
        chained = neverResolved.promise().then([](const Settled<int>&) { return std::string("ran"); });
        EXPECT_FALSE(inner.isAbandoned());
    }
    // Leaving the scope destroyed the last Deferred, so neverResolved can never settle.
    // guardedWait's frame was destroyed without resuming, and awaitInner and the then chain became
    // abandoned in turn.
    EXPECT_TRUE(innerDestroyed);
    EXPECT_FALSE(innerResumed);
    EXPECT_TRUE(outerDestroyed) << "abandonment cascades to coroutines awaiting the abandoned one";
    EXPECT_TRUE(inner.isAbandoned());
    EXPECT_TRUE(outer.isAbandoned());
    EXPECT_TRUE(chained.isAbandoned());

    // Awaiting a promise that is already abandoned reclaims the awaiting coroutine at the next drain.
    bool lateDestroyed = false, lateResumed = false;
    // inner is already abandoned, so this new waiter is reclaimed at the next drain instead of
    // resuming.
    Promise<int> late = guardedWait(inner, lateDestroyed, lateResumed);
    Microtasks::drain();
    EXPECT_TRUE(lateDestroyed);
    EXPECT_FALSE(lateResumed);
}

TEST_F(PromiseTest, AnyLiveCopyOfTheDeferredKeepsWaitersAlive) {
    bool destroyed = false, resumed = false;
    std::optional<Deferred<int>> keeper;
    Promise<int> waiting;
    {
        Deferred<int> original;
        // The copy shares the state, which keeps the waiter alive after original leaves scope.
        keeper = original;
        waiting = guardedWait(original.promise(), destroyed, resumed);
    }
    EXPECT_FALSE(destroyed);
    keeper->resolve(9);
    Microtasks::drain();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(waiting.value(), 9);
}

TEST(Microtasks, DrainRunsFifoIncludingTasksQueuedWhileDrainingAndSurvivesThrows) {
    LogCapture log;
    Trace trace;
    // Drain runs tasks FIFO, including ones queued during the drain, so "c" runs after "b". A
    // throwing task is logged and the drain goes on.
    Microtasks::enqueue([&] {
        trace.push_back("a");
        Microtasks::enqueue([&] { trace.push_back("c"); });
    });
    Microtasks::enqueue([&] {
        trace.push_back("b");
        throw std::runtime_error("task failed");
    });
    EXPECT_EQ(Microtasks::pending(), 2u);
    Microtasks::drain();
    EXPECT_EQ(trace, (Trace{"a", "b", "c"}));
    EXPECT_EQ(Microtasks::pending(), 0u);
    EXPECT_TRUE(log.contains("Uncaught exception in microtask: task failed"));
}

} // namespace
} // namespace korvanix
