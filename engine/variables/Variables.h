#pragma once
// The engine's project variables: the Variable Set items registered under set names, and one record per
// variable keyed "<set name>#<variable name>". Records are rebuilt from the sets' initial values at every
// registration change, at play and at stop, so what scripts change during play is gone when play stops.
//
// Changes are announced on the event bus ("variables:added" with each new record, then "variables:update";
// "variables:updated" with the changed record; "variables:cleared" at stop) and, while playing, to scripts as
// the record {type = "variableChanged", set, name, value} through the script event sink.
//
// Values are converted by the variable's type: "Integer" parses an integer (fraction discarded), "Float" a
// number, both 0 when not numeric; "String" takes the text form ("" for nil); "Boolean" the truthiness.
// Unknown variables are logged ("Variable not found: <set>#<name>") and answer nothing.
//
// Main thread only.

#include "engine/core/EventEmitter.h"
#include "engine/core/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korvanix {
class Item;
}

namespace korvanix::variables {

class VariableSetItem;

struct VariableRecord {
    std::string name; // "<set name>#<variable name>"
    std::string setName;
    std::string variableName;
    std::string type;
    Value value;
    Value initialValue;

    Value toValue() const;
};

// The conversions of a value to a variable type.
// Integral (a double, as JavaScript's parseInt gives); 0 when not numeric.
double toIntegerVariable(const Value& value);
double toFloatVariable(const Value& value);
std::string toStringVariable(const Value& value);
bool toBooleanVariable(const Value& value);
// The value converted by `type`; other types keep it unchanged.
Value convertToVariableType(const std::string& type, const Value& value);

class Variables {
public:
    using ScriptEventSink = std::function<void(const Value& event)>;

    explicit Variables(EventEmitter& bus);
    ~Variables();
    Variables(const Variables&) = delete;
    Variables& operator=(const Variables&) = delete;

    // Registers (or replaces) the set under `name`. An item that is no Variable Set contributes nothing.
    void registerVariableSet(const std::string& name, const std::shared_ptr<Item>& item);
    void unregisterVariableSet(const std::string& name);
    void renameVariableSet(const std::string& from, const std::string& to);
    void clearVariableSets();

    // The record, or null.
    const VariableRecord* get(const std::string& set, const std::string& name) const;
    // Converts and stores `value`; scripts are told the value as given.
    void set(const std::string& set, const std::string& name, const Value& value);
    // Adds the converted change to an Integer or Float variable; the record (unchanged for other types), or null.
    const VariableRecord* add(const std::string& set, const std::string& name, const Value& change);
    // Back to the initial value; the record, or null.
    const VariableRecord* reset(const std::string& set, const std::string& name);
    const std::map<std::string, VariableRecord>& getVariables() const { return mVariables; }
    const std::map<std::string, std::shared_ptr<VariableSetItem>>& variableSets() const { return mSets; }

    void play();
    void stop();
    bool playing() const { return mPlaying; }

    // Receives "variableChanged" events while playing (the script engine's event queue).
    void setScriptEventSink(ScriptEventSink sink) { mScriptEvents = std::move(sink); }

private:
    void reinstantiateVariables();
    VariableRecord* find(const std::string& set, const std::string& name);
    void announceChange(const VariableRecord& record, const Value& scriptValue);

    EventEmitter& mBus;
    std::map<std::string, std::shared_ptr<VariableSetItem>> mSets;
    std::vector<std::string> mSetOrder; // registration order
    std::map<std::string, VariableRecord> mVariables;
    ScriptEventSink mScriptEvents;
    bool mPlaying = false;
};

} // namespace korvanix::variables
