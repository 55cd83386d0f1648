// Variables: sets loaded through the project, the type conversions, unique names, the change events scripts
// see, and every value back to its initial one when play stops.

#include "engine/variables/VariableItemKinds.h"
#include "engine/variables/VariableSetItem.h"
#include "engine/variables/Variables.h"

#include "engine/scene/ProjectItem.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvanix::variables {
namespace {

using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;
using scene::testing::SceneTestEngine;

// A project "p" listing the set "vs" as "Global", wired to a Variables service as the engine facade does.
struct VariablesFixture {
    // Registers the item kinds before any record is built, so the "Variable Set" record can be
    // turned into a set item. The set's registered name "Global" comes from the project's
    // VariableSets[0]->Name attribute, and the link places record "vs" in that same slot.
    explicit VariablesFixture(Object setAttributes) {
        registerVariableItemKinds();
        Object projectAttributes;
        projectAttributes.set("VariableSets[0]->Name", "Global");
        records = std::make_unique<RecordSet>(std::vector<Value>{
            modelRecord("p", "Game", "Project", projectAttributes, {modelLink("vs", "VariableSets[0]->VariableSet")}),
            modelRecord("vs", "Vars", "Variable Set", std::move(setAttributes))});
        // These three service hooks pass the project's set registration, removal and renaming on
        // to this fixture's Variables. Without them, loading the project would register nothing
        // and every lookup would miss.
        engine.services.variables.registerSet = [this](const std::string& name, const std::shared_ptr<Item>& set) {
            variables.registerVariableSet(name, set);
        };
        engine.services.variables.unregisterSet = [this](const std::string& name) {
            variables.unregisterVariableSet(name);
        };
        engine.services.variables.renameSet = [this](const std::string& from, const std::string& to) {
            variables.renameVariableSet(from, to);
        };
        // Script events and the full names from VariablesAdded (such as "Global#Alive") are
        // collected here so that tests can count and search them.
        variables.setScriptEventSink([this](const Value& event) { scriptEvents.push_back(event); });
        added = eventBus().on(events::VariablesAdded, makeListener([this](const Value& record) {
                                  addedNames.push_back(record.get("name").asString());
                              }));
        // initFromItem runs before loadProject. run drives the loading promise to completion, and
        // settle drains the work still queued, so the set is registered by the time the
        // constructor returns.
        auto item = records->get("p");
        engine.loading.initFromItem(item);
        auto loading = engine.loading.loadProject("ROOT", item);
        project = engine.run(loading);
        engine.settle();
    }
    // The event bus comes from the free function eventBus() and is not owned by the fixture, so
    // the listener is removed and the registered sets are cleared here. Otherwise they would still
    // be there in later tests.
    ~VariablesFixture() {
        eventBus().off(events::VariablesAdded, added);
        variables.clearVariableSets();
    }

    // A failed lookup yields the string "<missing>" instead of dereferencing null. It then simply
    // compares unequal to any expected value.
    Value value(const std::string& name) {
        const VariableRecord* record = variables.get("Global", name);
        return record ? record->value : Value("<missing>");
    }
    // Returns null when loading did not register a set under "Global", which tests check with
    // ASSERT_TRUE before use.
    std::shared_ptr<VariableSetItem> set() {
        auto it = variables.variableSets().find("Global");
        return it == variables.variableSets().end() ? nullptr : it->second;
    }

    // Members are built in declaration order. The log capture comes first, so it already records
    // messages while the engine, the Variables service and the records are built, and it is
    // destroyed last.
    LogCapture log;
    SceneTestEngine engine;
    Variables variables{eventBus()};
    std::unique_ptr<RecordSet> records;
    std::shared_ptr<Item> project;
    std::vector<Value> scriptEvents;
    std::vector<std::string> addedNames;
    ListenerHandle added;
};

// Five entries cover every type. An entry without Type is an Integer (Score, Lives), and an entry
// without a value takes its type's default, so Lives reads 0.
Object scoreSet() {
    Object vars;
    vars.set("Variables[0]->Name", "Score");
    vars.set("Variables[0]->IntegerValue", 3);
    vars.set("Variables[1]->Name", "Player");
    vars.set("Variables[1]->Type", "String");
    vars.set("Variables[1]->StringValue", "Ada");
    vars.set("Variables[2]->Name", "Speed");
    vars.set("Variables[2]->Type", "Float");
    vars.set("Variables[2]->FloatValue", 1.5);
    vars.set("Variables[3]->Name", "Alive");
    vars.set("Variables[3]->Type", "Boolean");
    vars.set("Variables[3]->BooleanValue", true);
    vars.set("Variables[4]->Name", "Lives");
    return vars;
}

TEST(Variables, TheProjectsSetsAreInstantiatedWithTheirInitialValues) {
    VariablesFixture f(scoreSet());
    ASSERT_TRUE(f.set());
    EXPECT_EQ(f.value("Score"), Value(3));
    EXPECT_EQ(f.value("Player"), Value("Ada"));
    EXPECT_EQ(f.value("Speed"), Value(1.5));
    EXPECT_EQ(f.value("Alive"), Value(true));
    EXPECT_EQ(f.value("Lives"), Value(0)); // the Integer default
    const VariableRecord* score = f.variables.get("Global", "Score");
    ASSERT_TRUE(score);
    // A variable's full name joins the set name and the variable name with '#': "Global" and
    // "Score" give "Global#Score".
    EXPECT_EQ(score->name, "Global#Score");
    EXPECT_EQ(score->type, "Integer");
    EXPECT_EQ(score->initialValue, Value(3));
    // The count is five, one record per entry of scoreSet, including the valueless Lives.
    EXPECT_EQ(f.variables.getVariables().size(), 5u);
    EXPECT_NE(std::find(f.addedNames.begin(), f.addedNames.end(), "Global#Alive"), f.addedNames.end());

    // An unknown variable is logged under its full name. An unknown set name also returns null.
    EXPECT_EQ(f.variables.get("Global", "Nope"), nullptr);
    EXPECT_TRUE(f.log.contains("Variable not found: Global#Nope"));
    EXPECT_EQ(f.variables.get("Other", "Score"), nullptr);
}

TEST(Variables, ConversionsFollowTheVariablesType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* type;
        Value given;
        Value stored;
    };
    // Traced rules: Integer truncates toward zero (12.7 to 12, -3.9 to -3, -0.5 to 0). It reads
    // leading digits of text after blanks ("42abc" to 42, "  7" to 7) and accepts a hex prefix
    // ("0x1A" to 26). Text without digits, booleans, null and NaN give 0. Float reads leading
    // number text (".5", "1e3", "3.5kg"). String turns null into "" and joins arrays with commas.
    // Boolean is false for 0, "" and null, and true for any other text, even "no", and for
    // objects.
    const std::vector<Case> cases = {
        {"Integer", Value(12.7), Value(12)},       {"Integer", Value(-3.9), Value(-3)},
        {"Integer", Value("42abc"), Value(42)},    {"Integer", Value("  7"), Value(7)},
        {"Integer", Value("0x1A"), Value(26)},     {"Integer", Value("abc"), Value(0)},
        {"Integer", Value(true), Value(0)},        {"Integer", Value(), Value(0)},
        {"Integer", Value(nan), Value(0)},         {"Integer", Value(-0.5), Value(0)},
        {"Float", Value("3.5kg"), Value(3.5)},     {"Float", Value(".5"), Value(0.5)},
        {"Float", Value("1e3"), Value(1000)},      {"Float", Value("x"), Value(0)},
        {"Float", Value(nullptr), Value(0)},       {"Float", Value(2.25), Value(2.25)},
        {"String", Value(), Value("")},            {"String", Value(nullptr), Value("")},
        {"String", Value(12), Value("12")},        {"String", Value(0.5), Value("0.5")},
        {"String", Value(false), Value("false")},  {"String", Value::array({1, "a"}), Value("1,a")},
        {"Boolean", Value(0), Value(false)},       {"Boolean", Value(""), Value(false)},
        {"Boolean", Value("no"), Value(true)},     {"Boolean", Value(1), Value(true)},
        {"Boolean", Value(), Value(false)},        {"Boolean", Value::object(), Value(true)},
    };
    for (const auto& c : cases) {
        // A failing case prints its type and the given value as JSON, so the row can be found in
        // the table.
        EXPECT_EQ(convertToVariableType(c.type, c.given), c.stored) << c.type << " " << c.given.toJson();
    }
}

TEST(Variables, ChangesAreStoredConvertedAndScriptsSeeTheGivenValueWhilePlaying) {
    VariablesFixture f(scoreSet());
    // Before play() the value changes but no script event is sent.
    f.variables.set("Global", "Score", Value(5));
    EXPECT_TRUE(f.scriptEvents.empty()) << "not playing yet";

    f.variables.play();
    // The stored value is converted (12.7 to 12), but the script event carries the given 12.7 as
    // it was passed.
    f.variables.set("Global", "Score", Value(12.7));
    EXPECT_EQ(f.value("Score"), Value(12));
    ASSERT_EQ(f.scriptEvents.size(), 1u);
    EXPECT_EQ(f.scriptEvents[0], Value::object({{"type", "variableChanged"},
                                                {"set", "Global"},
                                                {"name", "Score"},
                                                {"value", 12.7}}));

    // add converts the addend to the variable's type and sums: "3" becomes 3 and 12 + 3 = 15. The
    // event then reports the sum. For the Float Speed, 1.5 + 0.25 = 1.75.
    const VariableRecord* added = f.variables.add("Global", "Score", Value("3"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->value, Value(15));
    EXPECT_EQ(f.scriptEvents.back().get("value"), Value(15));
    EXPECT_EQ(f.variables.add("Global", "Speed", Value(0.25))->value, Value(1.75));

    const size_t events = f.scriptEvents.size();
    // Adding to a String variable is refused: the record comes back unchanged, a warning names its
    // type, and no event is sent.
    const VariableRecord* text = f.variables.add("Global", "Player", Value(1));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->value, Value("Ada"));
    EXPECT_TRUE(f.log.contains("Variable Global#Player cannot be added to. It has type String"));
    EXPECT_EQ(f.scriptEvents.size(), events);
    // add on a name that is not in the set returns null.
    EXPECT_EQ(f.variables.add("Global", "Missing", Value(1)), nullptr);

    // reset restores initialValue (3) and, while playing, also sends a script event with it.
    EXPECT_EQ(f.variables.reset("Global", "Score")->value, Value(3));
    EXPECT_EQ(f.scriptEvents.back().get("value"), Value(3));
}

TEST(Variables, StoppingPlayRestoresEveryInitialValue) {
    VariablesFixture f(scoreSet());
    bool cleared = false;
    auto onCleared = eventBus().on(events::VariablesCleared, makeListener([&] { cleared = true; }));
    f.variables.play();
    f.variables.set("Global", "Score", Value(99));
    f.variables.set("Global", "Player", Value("Bob"));
    f.variables.set("Global", "Alive", Value(false));
    // stop puts every value back to its initial one and fires VariablesCleared.
    f.variables.stop();
    EXPECT_TRUE(cleared);
    EXPECT_EQ(f.value("Score"), Value(3));
    EXPECT_EQ(f.value("Player"), Value("Ada"));
    EXPECT_EQ(f.value("Alive"), Value(true));
    // A new play starts from the initial values. After the second stop, set no longer reaches the
    // script sink.
    f.variables.play();
    EXPECT_EQ(f.value("Score"), Value(3));
    const size_t events = f.scriptEvents.size();
    f.variables.stop();
    f.variables.set("Global", "Score", Value(1));
    EXPECT_EQ(f.scriptEvents.size(), events) << "no script events once stopped";
    eventBus().off(events::VariablesCleared, onCleared);
}

TEST(Variables, TakenNamesAreMadeUniqueWithAWarning) {
    Object vars;
    vars.set("Variables[0]->Name", "Score");
    vars.set("Variables[1]->Name", "Score");
    vars.set("Variables[2]->Name", "Score (1)");
    vars.set("Variables[3]->Name", "Level (4)");
    vars.set("Variables[4]->Name", "Level (4)");
    VariablesFixture f(vars);
    auto set = f.set();
    ASSERT_TRUE(set);
    std::vector<std::string> names;
    for (const auto& [id, variable] : set->variables()) names.push_back(variable.name);
    // The second "Score" becomes "Score (1)", which makes the entry literally named "Score (1)" a
    // duplicate, so it becomes "Score (2)". The second "Level (4)" becomes "Level (1)": the number
    // is counted from 1 again on the base name without its suffix, not from 5. The order of
    // variables() follows the entry order.
    EXPECT_EQ(names, (std::vector<std::string>{"Score", "Score (1)", "Score (2)", "Level (4)", "Level (1)"}));
    EXPECT_TRUE(f.log.contains("Variable name \"Score\" was already taken. Renaming to \"Score (1)\"."));
    EXPECT_TRUE(f.log.contains("Variable name \"Score (1)\" was already taken. Renaming to \"Score (2)\"."));
    // The entries' Name fields were rewritten.
    const auto blocks = set->getFieldList("Variables");
    EXPECT_EQ(blocks[1]->getField("Name")->value(), Value("Score (1)"));
    EXPECT_EQ(f.value("Score (2)"), Value(0));
}

TEST(Variables, EntryEditsReachTheVariables) {
    VariablesFixture f(scoreSet());
    auto set = f.set();
    ASSERT_TRUE(set);
    auto blocks = set->getFieldList("Variables");
    int updates = 0;
    auto onUpdate = set->on(events::ItemObjectUpdated, makeListener([&] { ++updates; }));

    // Switching the entry to Float makes the variable read the entry's FloatValue field. That
    // field is unset, so the value becomes the Float default 0.
    blocks[0]->getField("Type")->setValue(Value("Float"));
    f.engine.settle();
    EXPECT_EQ(f.value("Score"), Value(0)) << "the Float value of the entry (its default)";
    // Renaming an entry replaces the full-name key: "Global#Score" goes and "Global#Points"
    // appears.
    blocks[0]->getField("Name")->setValue(Value("Points"));
    f.engine.settle();
    EXPECT_EQ(f.variables.getVariables().count("Global#Points"), 1u);
    EXPECT_EQ(f.variables.getVariables().count("Global#Score"), 0u);
    blocks[1]->getField("StringValue")->setValue(Value("Eve"));
    f.engine.settle();
    EXPECT_EQ(f.value("Player"), Value("Eve"));
    // Each of the three edits fires at least one ItemObjectUpdated, so the check is a lower bound.
    EXPECT_GE(updates, 3);
    set->off(events::ItemObjectUpdated, onUpdate);
}

TEST(Variables, SetRegistrationChangesRebuildTheVariables) {
    VariablesFixture f(scoreSet());
    auto set = f.set();
    // Renaming a set re-keys all of its variables under the new set name.
    f.variables.renameVariableSet("Global", "Main");
    EXPECT_EQ(f.variables.getVariables().count("Main#Score"), 1u);
    EXPECT_EQ(f.variables.getVariables().count("Global#Score"), 0u);
    f.variables.unregisterVariableSet("Main");
    EXPECT_TRUE(f.variables.getVariables().empty());
    // A registered item that is no variable set contributes nothing.
    f.variables.registerVariableSet("Odd", f.project);
    EXPECT_TRUE(f.variables.getVariables().empty());
    // Registering the kept set again rebuilds all five variables.
    f.variables.registerVariableSet("Global", set);
    EXPECT_EQ(f.variables.getVariables().size(), 5u);
}

} // namespace
} // namespace korvanix::variables
