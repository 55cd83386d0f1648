/*
 * Registers the "variables" bridge library, whose functions pass the payload's set name, variable
 * name and value on to the Variables service. Names are read as text. get, reset and add answer
 * the returned record's value, or null when there is no record.
 */
#include "engine/facade/RtVariables.h"

namespace korvanix {

namespace {

using script::BridgeCall;
using script::BridgeResult;

// Set and variable names as scripts give them; a number names the variable of its text form.
std::string text(const Value& payload, std::string_view field) {
    const Value& value = payload.get(field);
    // Any other payload value, including a missing one, gives the empty string; a number gives its
    // numberToString text.
    return value.isString() ? value.asString() : value.isNumber() ? numberToString(value.asNumber()) : std::string();
}

// A null record, as for an unknown variable, answers null.
Value valueOf(const variables::VariableRecord* record) { return record ? record->value : Value(nullptr); }

} // namespace

void registerVariablesLibrary(script::ScriptRuntime& runtime, variables::Variables& variables) {
    auto* service = &variables;
    runtime.addFunction("variables", "get", [service](const BridgeCall& call) -> BridgeResult {
        return valueOf(service->get(text(call.payload, "setName"), text(call.payload, "varName")));
    });
    runtime.addFunction("variables", "set", [service](const BridgeCall& call) -> BridgeResult {
        // The value is passed as given; set answers nothing.
        service->set(text(call.payload, "setName"), text(call.payload, "varName"), call.payload.get("value"));
        return {};
    });
    runtime.addFunction("variables", "reset", [service](const BridgeCall& call) -> BridgeResult {
        return valueOf(service->reset(text(call.payload, "setName"), text(call.payload, "varName")));
    });
    runtime.addFunction("variables", "add", [service](const BridgeCall& call) -> BridgeResult {
        // "change" is passed unconverted; how it is applied is up to the service.
        return valueOf(service->add(text(call.payload, "setName"), text(call.payload, "varName"),
                                    call.payload.get("change")));
    });
}

} // namespace korvanix
