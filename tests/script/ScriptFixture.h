#pragma once
// A script engine on an event loop with a virtual clock, and helpers to run Lua in it.

#include "engine/core/Clock.h"
#include "engine/core/EventLoop.h"
#include "engine/core/Logger.h"
#include "engine/script/ScriptEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace korvanix {
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.toJson(); }
} // namespace korvanix

namespace korvanix::script::testing {

// Lua tables have no key order: objects with their keys sorted, recursively, for comparisons.
inline Value sortedKeys(const Value& value) {
    if (value.isArray()) {
        Array out;
        for (const Value& item : value.asArray()) out.push_back(sortedKeys(item));
        return Value(std::move(out));
    }
    if (!value.isObject()) return value;
    std::vector<std::pair<std::string, Value>> entries(value.asObject().begin(), value.asObject().end());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Object out;
    for (auto& [key, item] : entries) out.set(key, sortedKeys(item));
    return Value(std::move(out));
}
#define EXPECT_SAME_ENTRIES(a, b) EXPECT_EQ(sortedKeys(a), sortedKeys(b))

class ScriptFixture : public ::testing::Test {
protected:
    explicit ScriptFixture(ScriptEngineOptions options = {}) : engine(options) {}
    void SetUp() override { runUntilSettled(loop, engine.reset()); }

    // Runs `code` as one call and settles it (awaits in it included).
    Value run(const std::string& code) { return runUntilSettled(loop, engine.runText(code, "=(test)")); }
    // Registers a script item and makes one instance of it.
    int instance(const std::string& id, const std::string& name, const std::string& code,
                 Value fields = Value::array()) {
        ScriptSource source{id, name, code, std::move(fields)};
        EXPECT_TRUE(runUntilSettled(loop, engine.createScript(source)));
        return engine.createInstance(id);
    }
    // Lets timers and posted work run until nothing is left for `ms` of game time.
    void advance(double ms) {
        const double until = clock.nowMs() + ms;
        loop.setTimeout([] {}, ms);
        loop.runUntil([&] { return clock.nowMs() >= until; }, 1000);
    }

    VirtualClock clock;
    EventLoop loop{clock};
    LogCapture log;
    ScriptEngine engine;
};

} // namespace korvanix::script::testing
