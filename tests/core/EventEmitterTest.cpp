/*
 * Tests a named-event emitter whose listeners come from on, once or catchAll and receive
 * EventArgs, a list of std::any. emitSync delivers at once, while emit returns a promise that
 * joins any asynchronous listeners. The tests check delivery order, removal matched by handle and
 * owner, listeners added or failing during delivery, conversion to typed parameters, and the
 * statistics gathered while debug mode is on.
 */
#include "engine/core/EventEmitter.h"

#include "engine/core/EventLoop.h"

#include <gtest/gtest.h>

using namespace korvanix;

namespace {

// Records the order of calls as "tag:args".
struct Trace {
    std::vector<std::string> calls;
    // Returns a listener that appends its tag and the JSON of every argument holding a Value. The
    // pointer form of any_cast yields null for other types, so those arguments are skipped instead
    // of throwing.
    auto listener(std::string tag) {
        return [this, tag](const EventArgs& args) {
            std::string line = tag;
            for (const auto& a : args)
                if (auto* v = std::any_cast<Value>(&a)) line += ":" + v->toJson();
            calls.push_back(line);
        };
    }
};

} // namespace

TEST(EventEmitter, DeliversCatchAllThenRegularThenOnceInRegistrationOrder) {
    EventEmitter emitter;
    Trace trace;
    emitter.once("e", trace.listener("once1"));
    emitter.on("e", trace.listener("on1"));
    emitter.catchAll([&](std::string_view name, const EventArgs& args) -> std::optional<Promise<void>> {
        trace.calls.push_back("all:" + std::string(name) + ":" + std::to_string(args.size()));
        return std::nullopt;
    });
    emitter.on("e", trace.listener("on2"));
    emitter.once("e", trace.listener("once2"));

    emitter.emitSync("e", {Value(7)});
    emitter.emitSync("e", {Value(8)});
    // The expected trace shows the catch-all first, then on listeners, then once listeners, each
    // group in registration order whatever the interleaving. The second emit no longer reaches the
    // once listeners.
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"all:e:1", "on1:7", "on2:7", "once1:7", "once2:7", "all:e:1",
                                                     "on1:8", "on2:8"}));
}

TEST(EventEmitter, SameHandleWithOnAndOnceRunsTwiceThenOnce) {
    EventEmitter emitter;
    int calls = 0;
    // One handle can be registered several times and later matched by off.
    auto handle = makeListener([&] { ++calls; });
    emitter.on("e", handle);
    emitter.once("e", handle);
    emitter.emitSync("e");
    // The same handle under on and once makes two entries. The once entry is dropped after the
    // first emit, so the count goes 2 and then 3.
    EXPECT_EQ(calls, 2);
    emitter.emitSync("e");
    EXPECT_EQ(calls, 3);
}

TEST(EventEmitter, OffMatchesListenerAndOwnerExactly) {
    EventEmitter emitter;
    int ownerA = 0, ownerB = 0;
    auto handle = makeListener([] {});
    struct Case {
        const char* what;
        const void* registeredOwner;
        const void* removedOwner;
        size_t removed;
    };
    // off removes an entry only when both handle and owner match as registered. An owner given
    // only on removal, or a different owner, removes nothing.
    const Case cases[] = {
        {"no owner both times", nullptr, nullptr, 2},
        {"same owner", &ownerA, &ownerA, 2},
        {"other owner removes nothing", &ownerA, &ownerB, 0},
        {"owner given only on removal", nullptr, &ownerA, 0},
    };
    for (const auto& c : cases) {
        // Clearing between cases makes every case start with no listeners.
        emitter.clear();
        emitter.on("e", handle, c.registeredOwner);
        emitter.once("e", handle, c.registeredOwner);
        EXPECT_EQ(emitter.off("e", handle, c.removedOwner), c.removed) << c.what;
        EXPECT_EQ(emitter.listenerCount("e"), 2 - c.removed) << c.what;
    }
    emitter.clear();
    // offByOwner removes every listener of the event that has the owner, whatever its handle:
    // ownerA's two go and ownerB's one stays.
    emitter.on("e", [] {}, &ownerA);
    emitter.once("e", [] {}, &ownerA);
    emitter.on("e", [] {}, &ownerB);
    EXPECT_EQ(emitter.offByOwner("e", &ownerA), 2u);
    EXPECT_EQ(emitter.listenerCount("e"), 1u);
    EXPECT_FALSE(emitter.hasListener("other"));
}

TEST(EventEmitter, ListenerAddedDuringDeliveryIsReachedInTheSameDelivery) {
    EventEmitter emitter;
    std::vector<std::string> calls;
    emitter.on("e", [&] {
        calls.push_back("first");
        // The size check stops a new listener from being added on every call. The expected trace
        // shows the one added during delivery is reached in the same emit.
        if (calls.size() == 1) emitter.on("e", [&] { calls.push_back("added"); });
    });
    emitter.emitSync("e");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(EventEmitter, ThrowingListenerIsLoggedAndDeliveryContinues) {
    LogCapture log;
    EventEmitter emitter;
    int after = 0;
    emitter.on("e", [] { throw std::runtime_error("listener broke"); });
    emitter.on("e", [](const std::string& wrongType) {}); // emitted argument is a Value
    emitter.on("e", [&] { ++after; });
    emitter.emitSync("e", {Value(1)});
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(log.contains("listener broke"));
    // Two errors are logged: the thrown exception and the string listener's argument type
    // mismatch. Delivery still reaches the third listener.
    EXPECT_EQ(log.countAt(LogLevel::Error), 2u);
}

TEST(EventEmitter, TypedListenersReceiveEngineObjectsAndValues) {
    EventEmitter emitter;
    struct Thing { int id; };
    int seen = 0;
    std::string name;
    // Parameters are filled from the emitted arguments: the raw pointer passes through, and the
    // std::string argument arrives as a Value.
    emitter.on("thing", [&](Thing* thing, const Value& label) {
        seen = thing->id;
        name = label.asString();
    });
    Thing t{42};
    emitter.emitArgs("thing", &t, std::string("label"));
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(name, "label");
}

TEST(EventEmitter, EmitWaitsForAsynchronousListeners) {
    EventLoop loop;
    EventEmitter emitter;
    Deferred<void> gate;
    emitter.on("e", [&]() -> Promise<void> { return gate.promise(); });
    emitter.on("e", [] {});

    EXPECT_FALSE(emitter.emitSync("x").has_value()); // no listener: nothing to wait for
    Promise<void> onlySync = emitter.emit("x");
    // With only synchronous listeners or none, emit returns a promise that is already fulfilled.
    EXPECT_TRUE(onlySync.isFulfilled());

    Promise<void> joint = emitter.emit("e");
    // The joint promise stays pending until the posted task resolves gate.
    EXPECT_TRUE(joint.isPending());
    loop.post([&] { gate.resolve(); });
    EXPECT_NO_THROW(runUntilSettled(loop, joint));
}

TEST(EventEmitter, FailingAsynchronousListenerFailsTheJointFuture) {
    EventLoop loop;
    EventEmitter emitter;
    emitter.on("e", []() -> Promise<void> {
        co_await korvanix::sleep(1);
        throw std::runtime_error("async listener failed");
    });
    Promise<void> joint = emitter.emit("e");
    // The joint promise rejects with the listener's exception once its one-millisecond sleep
    // fires.
    EXPECT_THROW(runUntilSettled(loop, joint), std::runtime_error);
}

TEST(EventEmitter, DebugModeReportsStatisticsWhenSwitchedOff) {
    LogCapture log;
    EventEmitter emitter;
    emitter.on("e", [] {});
    emitter.setDebugMode(true);
    emitter.emitSync("e");
    emitter.emitSync("e");
    emitter.emitSync("log");
    // Only "e" has an entry, though "log" was emitted too. The reach count is one listener over
    // two emits.
    ASSERT_EQ(emitter.stats().size(), 1u);
    EXPECT_EQ(emitter.stats().at("e").count, 2u);
    EXPECT_EQ(emitter.stats().at("e").listenersReached, 2u);
    emitter.setDebugMode(false);
    EXPECT_TRUE(log.contains("Captured events: "));
    EXPECT_TRUE(log.contains("Total duration: "));
    // Turning debug mode off logs the summary and clears the stats.
    EXPECT_TRUE(emitter.stats().empty());
}
