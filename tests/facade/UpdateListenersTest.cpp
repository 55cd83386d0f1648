/*
 * Tests a keyed registry of change callbacks. Listeners are added under an item id and get a
 * removal key back. notify runs only that id's listeners, in the order they were added, and
 * returns how many ran; remove takes the key. The registry's name starts the warning logged for an
 * unknown key, and an exception from one listener is logged as an error without stopping the
 * others.
 */
#include "engine/facade/UpdateListeners.h"

#include "engine/core/Logger.h"

#include <gtest/gtest.h>

#include <regex>

using namespace korvanix;

TEST(UpdateListeners, RoutesChangesToTheListenersOfTheChangedId) {
    UpdateListeners listeners("Update listener");
    std::vector<std::string> seen;
    auto first = listeners.add("item-a", [&](const std::string& field, const Value& value, const std::string& type,
                                             const Value& old) {
        seen.push_back("a1:" + field + "=" + value.toJson() + ":" + type + ":" + old.toJson());
    });
    listeners.add("item-a", [&](const std::string& field, const Value&, const std::string&, const Value&) {
        seen.push_back("a2:" + field);
    });
    listeners.add("item-b", [&](const std::string& field, const Value&, const std::string&, const Value&) {
        seen.push_back("b:" + field);
    });

    // The item-b listener is not called, so the count is 2 and seen holds a1 then a2; the ints 2
    // and 1 arrive as the new and old Value and serialise as 2 and 1.
    EXPECT_EQ(listeners.notify("item-a", "Intensity", 2, "Float", 1), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1:Intensity=2:Float:1", "a2:Intensity"}));
    // The removal key has the textual form of a version-4 UUID: lowercase hex, a version digit of
    // 4 and a variant digit of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    EXPECT_TRUE(listeners.remove(first));
    EXPECT_EQ(listeners.countFor("item-a"), 1u);
    // An id with no listeners is not an error: nothing runs and the count is 0.
    EXPECT_EQ(listeners.notify("unknown", "X", 0, "Float", 0), 0u);
}

TEST(UpdateListeners, UnknownKeyWarnsWithTheRegistryName) {
    LogCapture log;
    UpdateListeners custom("Custom field listener");
    EXPECT_FALSE(custom.remove("nope"));
    EXPECT_TRUE(log.contains("Custom field listener not found for key nope. Could not remove it from list."));
}

TEST(UpdateListeners, AThrowingListenerIsLoggedAndOthersStillRun) {
    LogCapture log;
    UpdateListeners listeners("Update listener");
    int calls = 0;
    listeners.add("x", [](const std::string&, const Value&, const std::string&, const Value&) {
        throw std::runtime_error("boom");
    });
    listeners.add("x", [&](const std::string&, const Value&, const std::string&, const Value&) { ++calls; });
    listeners.notify("x", "F", 1, "Float", 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.countAt(LogLevel::Error), 1u);
}
