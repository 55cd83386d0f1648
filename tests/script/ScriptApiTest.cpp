// The engine-backed script modules "engine/storage" and "engine/system" in the engine's VM: storage round trips
// (keys with "/", values that cannot be stored, a damaged database), System.sleep on the virtual clock,
// interpolations on frame ticks and the device queries.

#include "ScriptFixture.h"

#include "engine/script/RtStorage.h"
#include "engine/script/RtSystem.h"

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace korvanix::script::testing {
namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the trailing XXXXXX to create a new private directory. The destructor removes
// it with all its contents, and its error_code overload keeps a removal failure from throwing.
struct TempDir {
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvanix-scriptapi-XXXXXX").string();
        // mkdtemp writes into the buffer it is given, so it needs the writable data() of the
        // string.
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

class ScriptApiTest : public ScriptFixture {
protected:
    // Storage gets a factory rather than a store. The store is opened on first use and cached in
    // store, so a test can reset store and the next script call reopens the same location. The
    // system library gets a fixed mobile agent string and a touch check that always answers true.
    void SetUp() override {
        ScriptFixture::SetUp();
        registerStorageLibrary(engine.runtime(), [this]() -> PersistentStore& {
            if (!store) store = std::make_unique<PersistentStore>(location());
            return *store;
        });
        registerSystemLibrary(engine.runtime(), engine.runtimeData(),
                              SystemInfo{"Mozilla/5.0 (iPhone) Mobile Safari", [] { return true; }});
    }
    // TearDown runs before the fixture is destroyed, so the database is closed before TempDir
    // deletes its directory.
    void TearDown() override { store.reset(); }
    // Each call builds the location from the same temp directory and the fixed names "game" and
    // "root", so the lazy store, a reopened store and the damaged-file test all point at one
    // database.
    PersistentStoreLocation location() const { return PersistentStore::gameLocation(dir.path, "game", "root"); }

    TempDir dir;
    // Empty until a script first uses storage; tests reset it to close the database.
    std::unique_ptr<PersistentStore> store;
};

TEST_F(ScriptApiTest, StorageRoundTripsThroughPromisesAndRewritesSlashes) {
    // "levels/1" and "levels_1" name the same entry, because the slash is rewritten to an
    // underscore and keys() lists the rewritten form. The dot and colon call styles both work. The
    // sets are not awaited, yet the later gets see their values.
    Value result = run(R"(
        local Storage = require("engine/storage")
        Storage.set("levels/1", { stars = 3, name = "Cave", path = { 1, 2, 3 }, done = true })
        Storage:set("score", 12.5)
        local level = await(Storage.get("levels_1"))
        local same = await(Storage:get("levels/1"))
        local missing = await(Storage.get("nothing"))
        local keys = await(Storage.keys())
        Storage.remove("score")
        local afterRemove = await(Storage.keys())
        return { stars = level.stars, name = level.name, third = level.path[3], done = level.done,
                 same = same.name, missing = missing == nil, keys = keys, afterRemove = afterRemove }
    )");
    EXPECT_SAME_ENTRIES(result, Value::object({{"stars", 3},
                                               {"name", "Cave"},
                                               {"third", 3},
                                               {"done", true},
                                               {"same", "Cave"},
                                               {"missing", true},
                                               {"keys", Value::array({"levels_1", "score"})},
                                               {"afterRemove", Value::array({"levels_1"})}}));
    // What scripts stored is on disk for the next run; clear empties it.
    store.reset();
    {
        // Resetting store closed the database, so this second PersistentStore reads what the
        // script wrote to disk.
        PersistentStore reopened(location());
        EXPECT_EQ(runUntilSettled(loop, reopened.getAsync("levels_1"))->get("stars"), Value(3));
    }
    // store was reset above, so this script reopens the database through the factory before clear
    // runs.
    EXPECT_EQ(run("local S = require('engine/storage') S.clear() return #await(S.keys())"), Value(0));
}

TEST_F(ScriptApiTest, ValuesThatCannotComeBackFailTheCall) {
    struct Case {
        const char* value;
        const char* reason;
    };
    // The text in brackets follows the path to the bad part inside the value, for example
    // value["nested"]["f"] for a function two tables deep. A table that contains itself and a key
    // that is not a string are refused in the same way.
    for (const Case c : {Case{"print", "the value is a function"},
                         Case{"{ nested = { f = function() end } }", "the value[\"nested\"][\"f\"] is a function"},
                         Case{"coroutine.create(function() end)", "the value is a thread"},
                         Case{"{ [true] = 1 }", "the value has a key that is a boolean"},
                         Case{"(function() local t = {} t.self = t return t end)()", "the value[\"self\"] contains itself"}}) {
        SCOPED_TRACE(c.value);
        // set raises synchronously, and pcall turns that into ok false and the message.
        Value answer = run(std::string("local ok, err = pcall(require('engine/storage').set, 'k', ") + c.value +
                           ") return { ok = ok, err = tostring(err) }");
        const std::string err = answer.get("err").stringOr("");
        EXPECT_EQ(answer.get("ok"), Value(false));
        EXPECT_NE(err.find(std::string("Storage.set: cannot store the value of \"k\": ") + c.reason), std::string::npos)
            << err;
        // The message also carries a stack traceback.
        EXPECT_NE(err.find("stack traceback"), std::string::npos) << err;
    }
    Value wrongKey = run("local ok, err = pcall(require('engine/storage').get, 12) return tostring(err)");
    // A key that is not a string is refused, and the message names the type it got.
    EXPECT_NE(wrongKey.stringOr("").find("Storage.get: key must be a string (got number)"), std::string::npos);
    // Nothing was written.
    EXPECT_EQ(run("return #await(require('engine/storage').keys())"), Value(0));
}

TEST_F(ScriptApiTest, ADamagedDatabaseRejectsReadsAndIsLeftAsItWas) {
    // 4096 'x' bytes are written where the store keeps its database, before any script has opened
    // the store.
    fs::create_directories(location().directory);
    const fs::path file = location().directory / "item_root.sqlite3";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    // set is not awaited; the damage shows when the awaited get rejects, and pcall catches it.
    Value answer = run(R"(
        local Storage = require("engine/storage")
        Storage.set("save", 1)
        local ok, err = pcall(await, Storage.get("save"))
        return { ok = ok, err = tostring(err) }
    )");
    EXPECT_EQ(answer.get("ok"), Value(false));
    EXPECT_NE(answer.get("err").stringOr("").find("cannot open"), std::string::npos) << answer.get("err").stringOr("");
    EXPECT_TRUE(log.contains("the game goes on without saving"));
    // Closing the store must leave the damaged file as it was, still 4096 bytes.
    store.reset();
    EXPECT_EQ(fs::file_size(file), 4096u);
}

TEST_F(ScriptApiTest, SleepWaitsOnTheVirtualClockAndInterpolationsFollowTheTicks) {
    // The clock is the fixture's virtual one, moved forward by the loop. The 1600 bound checks
    // that a 1500 ms sleep wakes soon after its time has passed.
    const double before = clock.nowMs();
    EXPECT_EQ(run("await(require('engine/system').sleep(1500)) return 'woke'"), Value("woke"));
    EXPECT_GE(clock.nowMs() - before, 1500);
    EXPECT_LT(clock.nowMs() - before, 1600);

    run(R"(
        local System = require("engine/system")
        calls = {}
        System.interpolate(0, 10, 2, function(v) calls[#calls + 1] = v end, function() calls[#calls + 1] = "done" end)
    )");
    // Five 500 ms ticks against a 2-unit run from 0 to 10: each tick adds 2.5, so the fourth tick
    // reaches 10 and calls done, and the fifth tick adds nothing.
    for (int i = 0; i < 5; ++i) runUntilSettled(loop, engine.tick(500));
    EXPECT_EQ(run("return calls"), Value::array({2.5, 5, 7.5, 10, "done"}));

    // Newest first; a zero duration ends at the first tick.
    run(R"(
        local System = require("engine/system")
        order = {}
        System:interpolate(0, 1, 1, function(v) order[#order + 1] = string.format("old %g", v) end)
        System.interpolate(5, 6, 0, function(v) order[#order + 1] = string.format("new %g", v) end)
    )");
    // One 1000 ms tick finishes both runs. The zero-duration run jumps straight to 6, and the
    // one-unit run reaches 1 after it.
    runUntilSettled(loop, engine.tick(1000));
    EXPECT_EQ(run("return order"), Value::array({"new 6", "old 1"}));
}

TEST_F(ScriptApiTest, DeviceQueriesAndArgumentChecks) {
    // Setting the runtime time fixes what "system.getTime" returns through the raw sendMessage
    // call.
    engine.runtimeData().time = 1234;
    // The name, mobile, kind and touch answers come from the SystemInfo given in SetUp.
    EXPECT_SAME_ENTRIES(run(R"(
        local System = require("engine/system")
        local send = require("engine/_internal").sendMessage
        return { name = System.getUserAgentName(), mobile = System.isMobileDevice(), kind = System.getDeviceType(),
                 touch = System.isTouchDevice(), time = send("system.getTime", {}),
                 clock = type(System.getPerformanceNow()) }
    )"),
                        Value::object({{"name", "Safari"},
                                       {"mobile", true},
                                       {"kind", "Mobile"},
                                       {"touch", true},
                                       {"time", 1234},
                                       {"clock", "number"}}));
    struct Case {
        const char* call;
        const char* message;
    };
    for (const Case c : {Case{"System.sleep('1')", "ms must be a number"},
                         Case{"System.interpolate(0, 1, 1, 'f')", "callback must be a function"},
                         Case{"System.interpolate(0, nil, 1, print)", "target must be a number"}}) {
        // Each bad call runs inside a pcall'd function, and the expected message must appear
        // somewhere in the error text.
        Value err = run(std::string("local System = require('engine/system') local ok, e = pcall(function() ") +
                        c.call + " end) return tostring(e)");
        EXPECT_NE(err.stringOr("").find(c.message), std::string::npos) << c.call << ": " << err.stringOr("");
    }
}

TEST(UserAgentTest, AgentsAreClassifiedInOrder) {
    struct Case {
        const char* agent;
        const char* name;
        bool mobile;
    };
    // Several strings carry more than one browser marker, so the expected names show which marker
    // wins. A string with none of the markers gives "Unknown" and not mobile.
    for (const Case c : {Case{"Mozilla/5.0 (Android 14; Mobile) Firefox/120.0", "Firefox", true},
                         Case{"Chrome/120 Safari/537", "Chrome", false},
                         Case{"CriOS/120 Mobile Safari", "Chrome", true},
                         Case{"Chrome/120 Safari/537 Edg/120", "Edge", false},
                         Case{"Version/17 (iPad) Safari/605", "Safari", true},
                         Case{"Opera/9.80 OPR/100", "Opera", false},
                         Case{"Mozilla/4.0 (MSIE 8.0; Trident/4.0)", "Internet Explorer", false},
                         Case{"KorvanixPlayer/1.0 (Linux; x86_64)", "Unknown", false}}) {
        EXPECT_EQ(userAgentName(c.agent), c.name) << c.agent;
        EXPECT_EQ(isMobileUserAgent(c.agent), c.mobile) << c.agent;
    }
    // The engine's own player agent string is classified as "Unknown" and not mobile.
    EXPECT_EQ(userAgentName(playerUserAgent()), "Unknown");
    EXPECT_FALSE(isMobileUserAgent(playerUserAgent()));
}

} // namespace
} // namespace korvanix::script::testing
