/*
 * Tests Lua Behaviour scripts in the script engine. Each test attaches instances by creating one,
 * injecting a node field and an optional speed, then calling _init, and drives frames through
 * callUpdateHooks on the fixture's loop. Scene objects come from a map the test owns, exposed as
 * the sceneobject.findById bridge function, while test.later hands out promises the test resolves
 * by hand. Together they cover per-instance properties, the active map, error logging, an init
 * that awaits, listener ownership, handles that do not own their objects, script load failures and
 * property listings.
 */
#include "ScriptFixture.h"

#include <memory>
#include <stdexcept>

namespace korvanix::script::testing {
namespace {

class BehaviourTest : public ScriptFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first so the engine exists before bridge functions are added to its
        // runtime.
        ScriptFixture::SetUp();
        // Scene objects stand-ins: ids resolve to handles of objects the test owns.
        engine.runtime().addFunction("sceneobject", "findById", [this](const BridgeCall& call) {
            // A missing or non-string id falls back to "", which matches no object, so the result
            // is empty; the script sees no object.
            auto it = objects.find(call.payload.get("id").stringOr(""));
            if (it == objects.end()) return BridgeResult();
            // The handle wraps the map's shared_ptr; DestroyedObjectsAreUnknownToScripts checks
            // that it does not keep the object alive.
            return BridgeResult(engine.runtime().makeObjectHandle(it->second, "sggroup", "sceneobject", it->first));
        });
        engine.runtime().addFunction("test", "later", [this](const BridgeCall&) {
            // Each call appends a Deferred and returns its promise; the test resolves it later by
            // index in `pending`.
            pending.emplace_back();
            return BridgeResult(pending.back().promise());
        });
        // The ints stand in for scene objects: only their identity and lifetime matter.
        objects["node00000001"] = std::make_shared<int>(1);
        objects["node00000002"] = std::make_shared<int>(2);
    }

    Value fields() {
        return Value::array({Value::object({{"name", "node"}, {"type", "node"}}),
                             Value::object({{"name", "speed"}, {"type", "number"}})});
    }

    // An attached, initialised behaviour.
    int attach(const std::string& itemId, const std::string& name, const std::string& code, const std::string& node,
               std::optional<double> speed = {}) {
        // The node value is wrapped with the script name and instance id; injecting it must
        // succeed.
        const int id = instance(itemId, name, code, fields());
        EXPECT_TRUE(engine.injectValue(
            id, "node", Value::object({{"scriptName", name}, {"value", node}, {"scriptId", double(id)}})));
        // Without a speed the script's declared default applies (1 for Counter).
        if (speed) engine.injectValue(id, "speed", Value(*speed));
        // The _init promise is kept, not awaited, so an init that waits leaves the test free to
        // run frames and settle it later.
        initCalls.push_back(engine.callMethod(id, "_init"));
        return id;
    }

    // Returns the hooks' numeric result, or -1 when there is none. With two Counters attached it
    // is 2.
    double update(double dt = 16) {
        return runUntilSettled(
                   loop, engine.callUpdateHooks(Value::object(
                             {{"timing", Value::object({{"deltaGameTime", dt}, {"deltaGameTimeSmooth", dt}})}})))
            .numberOr(-1);
    }

    std::map<std::string, std::shared_ptr<int>> objects;
    std::vector<Deferred<Value>> pending;
    std::vector<Promise<Value>> initCalls;
};

const char* kCounter = R"(
local Counter = Class.new(Behaviour)
Counter:addProperty("speed", Property.Number, 1)
function Counter:init()
    self.updates = 0
    self.total = 0
end
function Counter:update(dt)
    self.updates = self.updates + 1
    self.total = self.total + self.speed * dt
end
function Counter:report() return {updates = self.updates, total = self.total, node = self.node:getId()} end
return Counter
)";

TEST_F(BehaviourTest, InstancesHaveTheirOwnPropertiesAndRunEachFrame) {
    // a runs at speed 2, b at the default 1. After update(10) and update(5), a totals 2·10+2·5 =
    // 30 and b totals 10+5 = 15.
    const int a = attach("c0c0c0c0c0c0", "Counter", kCounter, "node00000001", 2);
    const int b = attach("c0c0c0c0c0c0", "Counter", kCounter, "node00000002");
    EXPECT_EQ(update(10), 2.0) << "two update calls";
    update(5);
    Value ra = runUntilSettled(loop, engine.callMethod(a, "report"));
    Value rb = runUntilSettled(loop, engine.callMethod(b, "report"));
    EXPECT_SAME_ENTRIES(ra, Value::object({{"updates", 2}, {"total", 30}, {"node", "node00000001"}}));
    EXPECT_SAME_ENTRIES(rb, Value::object({{"updates", 2}, {"total", 15}, {"node", "node00000002"}}));
    // The active map stops and restarts update.
    engine.updateActiveScripts(Value::object({{std::to_string(a), false}}));
    update(1);
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(a, "report")).get("updates"), Value(2));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(b, "report")).get("updates"), Value(3));
}

TEST_F(BehaviourTest, FailingCallbacksAreReportedAndTheBehaviourGoesOn) {
    const int id = attach("f0f0f0f0f0f0", "Faulty", R"(
local Faulty = Class.new(Behaviour)
function Faulty:init() error("no init today") end
function Faulty:update() self.n = (self.n or 0) + 1 if self.n == 1 then error("first update fails") end end
function Faulty:count() return self.n end
return Faulty
)", "node00000001");
    EXPECT_TRUE(log.contains("[LUA]: Faulty:init() failed: Faulty:3: no init today"));
    update();
    update();
    EXPECT_TRUE(log.contains("Faulty:update() failed: Faulty:4: first update fails"));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "count")), Value(2));
}

TEST_F(BehaviourTest, InitThatAwaitsDelaysUpdates) {
    const int id = attach("a0a0a0a0a0a0", "Loader", R"(
local Loader = Class.new(Behaviour)
function Loader:init() self.loaded = await(require("engine/_internal").sendMessageAsync("test.later")) end
function Loader:update() self.updates = (self.updates or 0) + 1 end
function Loader:state() return {loaded = self.loaded, updates = self.updates or 0} end
return Loader
)", "node00000001");
    // While init is waiting, update is not called: updates stays 0.
    update();
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "state")).get("updates"), Value(0));
    // Another hook call runs while init waits.
    EXPECT_EQ(run("return 'hook ran'"), Value("hook ran"));
    ASSERT_EQ(pending.size(), 1u);
    // Resolving the deferred resumes init with "image". Settling initCalls.back() makes sure init
    // has finished before the next frame.
    pending[0].resolve(Value("image"));
    runUntilSettled(loop, initCalls.back());
    update();
    EXPECT_SAME_ENTRIES(runUntilSettled(loop, engine.callMethod(id, "state")),
                        Value::object({{"loaded", "image"}, {"updates", 1}}));
}

TEST_F(BehaviourTest, ListenersBelongToTheirBehaviour) {
    const char* code = R"(
local Listener = Class.new(Behaviour)
local Events = require("engine/events")
function Listener:init()
    self.heard = 0
    Events.on("keydown", function(e) self.heard = self.heard + 1 end)
end
function Listener:update()
    if not self.registered then
        self.registered = true
        Events.on("pointerdown", function() self.heard = self.heard + 100 end)
    end
end
function Listener:stop() Events.off("keydown") end
function Listener:heardCount() return self.heard end
return Listener
)";
    // Each instance hears keydown +1 and, from its first update, pointerdown +100. After a's stop,
    // the second keydown reaches only b: a = 1+100 = 101 and b = 2+100 = 102.
    const int a = attach("e0e0e0e0e0e0", "Listener", code, "node00000001");
    const int b = attach("e0e0e0e0e0e0", "Listener", code, "node00000002");
    update(); // listeners registered from update belong to the behaviour too
    engine.pushEvent(Value::object({{"type", "keydown"}, {"code", "KeyW"}}));
    engine.pushEvent(Value::object({{"type", "pointerdown"}}));
    runUntilSettled(loop, engine.callMethod(a, "stop"));
    engine.pushEvent(Value::object({{"type", "keydown"}, {"code", "KeyW"}}));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(a, "heardCount")), Value(101));
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(b, "heardCount")), Value(102)) << "off() kept b's listener";
    // Deleting b drops its listeners. a's stop removed only its keydown, so a's pointerdown stays
    // beside the engine's five.
    engine.deleteInstance(b);
    const size_t engineOwned = 5; // the key state's keydown and keyup, the pointer state's down, up and move
    EXPECT_EQ(engine.eventListenerCount(), engineOwned + 1) << "a's pointerdown listener stays";
    // W still reads as pressed because keydown arrived with no keyup.
    EXPECT_EQ(run("return require('engine/keys').isPressed(require('engine/keys').W)"), Value(true));
}

TEST_F(BehaviourTest, DestroyedObjectsAreUnknownToScripts) {
    const int id = attach("d0d0d0d0d0d0", "Holder", R"(
local Holder = Class.new(Behaviour)
function Holder:find() return require("engine/sceneobject").findById("node00000002") ~= nil end
function Holder:sameHandle()
    local SceneObject = require("engine/sceneobject")
    return SceneObject.findById("node00000002") == SceneObject.findById("node00000002")
end
return Holder
)", "node00000001");
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "sameHandle")), Value(true));
    // The test's handle wraps the map entry; erasing that entry drops the last owner, so the
    // runtime lookup gives null and findById gives nil.
    const Value handle = engine.runtime().makeObjectHandle(objects["node00000002"], "sggroup", "sceneobject",
                                                           "node00000002");
    objects.erase("node00000002");
    EXPECT_EQ(engine.runtime().getObject(handle.get("id").asInt()), nullptr) << "handles never keep objects alive";
    EXPECT_EQ(runUntilSettled(loop, engine.callMethod(id, "find")), Value(false));
    // After a reset, handle numbering restarts, so the first new handle gets id 1.
    runUntilSettled(loop, engine.reset());
    EXPECT_EQ(engine.runtime().makeObjectHandle(objects["node00000001"], "sggroup", "sceneobject", "node00000001")
                  .get("id"),
              Value(1))
        << "handle ids start at 1 again after a reset";
}

TEST_F(BehaviourTest, WrongScriptsFailWithTheirMessages) {
    struct Case {
        const char* code;
        const char* message;
    };
    // Each case pairs a script with the text its failure must log: a non-table return, a table
    // without 'new', a syntax error and a top-level error, with messages prefixed by the chunk
    // name "Broken".
    const Case cases[] = {
        {"return 5", "LUA ERROR: Script does not return a table!"},
        {"return {}", "LUA ERROR: Script returns a table which lacks a 'new' method!"},
        {"local x = = 1", "Broken:1:"},
        {"error('top level')", "Broken:1: top level"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log.clear();
        // Gives each case its own id, for example "b0b0b0b0b0b0" then "b0b0b0b0b0b1".
        const std::string id = "b0b0b0b0b0b" + std::to_string(n++);
        // createScript settles even for broken code; the failure shows up when createInstance
        // throws and in the log.
        runUntilSettled(loop, engine.createScript(ScriptSource{id, "Broken", c.code, Value::array()}));
        EXPECT_THROW(engine.createInstance(id), std::runtime_error);
        EXPECT_TRUE(log.contains(c.message));
    }
    EXPECT_THROW(engine.createInstance("notregistered"), std::runtime_error);
}

TEST_F(BehaviourTest, PropertiesOfAScript) {
    // The listing starts with the implicit node property, then speed (order 0, default 3, info
    // "fast"), target and the separator, four in all.
    Value props = runUntilSettled(loop, engine.getPublicProperties(R"(
local S = Class.new(Behaviour)
S:addProperty("speed", Property.Number, 3, "fast")
S:addProperty("target", Property.Node)
S:addProperty("line", Property.Separator)
return S
)", "Props", "9999aaaa0000"));
    ASSERT_TRUE(props.isArray());
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props.at(0).get("name"), Value("node"));
    EXPECT_SAME_ENTRIES(props.at(1), Value::object({{"name", "speed"}, {"defaultValue", 3}, {"type", "number"}, {"order", 0},
                                          {"info", "fast"}}));
    EXPECT_EQ(props.at(3).get("type"), Value("separator"));
    // A script that fails to compile yields an empty listing rather than an error.
    EXPECT_EQ(runUntilSettled(loop, engine.getPublicProperties("syntax error here", "Bad", "9999aaaa0001")),
              Value::array());
}

} // namespace
} // namespace korvanix::script::testing
