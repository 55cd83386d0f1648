/*
 * Tests a Profiler that builds a tree of timed tasks between startRecord and endRecord, reading
 * time from a VirtualClock. The finished tree is kept as a Value through lastRecording and
 * published on the optional EventEmitter under "profiler:update". Call counts and durations from
 * logCall are kept apart from the tree. The tests also check that closing a parent closes its open
 * child, and that tasks do nothing without an open record or while disabled.
 */
#include "engine/core/Profiler.h"

#include "engine/core/EventEmitter.h"
#include "engine/core/Logger.h"

#include <gtest/gtest.h>

using namespace korvanix;

TEST(Profiler, RecordsANestedTaskTreeAndPublishesIt) {
    VirtualClock clock;
    EventEmitter bus;
    Profiler profiler(clock, &bus);
    Value published;
    // The listener receives the recording and the call table as two Values and keeps the
    // recording.
    bus.on("profiler:update", [&](const Value& recording, const Value& calls) { published = recording; });

    clock.set(100);
    profiler.startRecord();
    auto update = profiler.start("Scripts", "update");
    clock.advance(2);
    profiler.measure("Physics", "apply", [&] { clock.advance(3); });
    update.done();
    profiler.logCall("raycast", [&] { clock.advance(1); });
    profiler.logCall("raycast", [&] { clock.advance(1); });
    profiler.endRecord();

    const Value& root = profiler.lastRecording();
    EXPECT_EQ(root.get("name").asString(), "Total");
    // Worked: 2 ms inside update plus 3 ms in the nested measure, then two 1 ms raycasts, for 7 ms
    // in total.
    EXPECT_EQ(root.get("duration").asNumber(), 7);
    const Value& scripts = root.get("children").at(0);
    EXPECT_EQ(scripts.get("subsystem").asString(), "Scripts");
    // Start and end count from the record's start at 100, so update spans 0 to 5.
    EXPECT_EQ(scripts.get("start").asNumber(), 0);
    EXPECT_EQ(scripts.get("end").asNumber(), 5);
    EXPECT_EQ(scripts.get("children").at(0).get("duration").asNumber(), 3);
    EXPECT_EQ(profiler.loggedCalls().at("raycast").count, 2u);
    // Both raycast calls add up under one name: count 2, duration 1 + 1 = 2.
    EXPECT_EQ(profiler.loggedCalls().at("raycast").durationMs, 2);
    // The published recording is equal to the stored one.
    EXPECT_EQ(published, root);
}

TEST(Profiler, ClosingAParentClosesItsOpenChildWithAWarning) {
    LogCapture log;
    VirtualClock clock;
    Profiler profiler(clock, nullptr);
    profiler.startRecord();
    auto parent = profiler.start("A", "parent");
    auto child = profiler.start("A", "child");
    clock.advance(4);
    // Closing the parent while its child is open also closes the child at the same time and logs
    // the warning once.
    parent.done();
    child.done(); // already closed with its parent: nothing more happens
    profiler.endRecord();
    EXPECT_EQ(log.count("Profiler task is marked as done, but one of its child's is not!"), 1u);
    // The child's end is the parent's close time, 4.
    EXPECT_EQ(profiler.lastRecording().get("children").at(0).get("children").at(0).get("end").asNumber(), 4);
}

TEST(Profiler, TasksAreInertWithoutAnOpenRecordOrWhenDisabled) {
    VirtualClock clock;
    Profiler profiler(clock, nullptr);
    // Without an open record, start returns an inactive task.
    EXPECT_FALSE(profiler.start("A", "no record").active());
    profiler.setEnabled(false);
    profiler.startRecord();
    EXPECT_FALSE(profiler.start("A", "disabled").active());
    profiler.endRecord();
    // While disabled, tasks stay inactive and the record produces no recording at all.
    EXPECT_TRUE(profiler.lastRecording().isUndefined());
}
