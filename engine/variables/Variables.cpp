/*
 * Converts script values to the four variable types and keeps the live records of every registered
 * variable set. Registering, renaming, removing, play and stop all rebuild the records through
 * reinstantiateVariables, which copies each set's declared values as both current and initial
 * value, in registration order. set, add and reset look a record up by its "<set>#<name>" key,
 * change its value and hand it to announceChange. Record pointers from add and reset last only
 * until the next rebuild, which clears the map.
 */
#include "engine/variables/Variables.h"

#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/variables/VariableSetItem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvanix::variables {

// --- conversions ----------------------------------------------------------------------------------------------------
// Values arrive as the engine's script payloads: the rules are those of the text and number parsing that project
// content has always relied on (parseInt, parseFloat, String and truthiness).

namespace {

// Only these six ASCII whitespace characters are trimmed; any other byte ends the leading space.
bool isJsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimStart(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isJsSpace(text[i])) ++i;
    return text.substr(i);
}

// Reads an optional sign, then decimal digits, or hex digits after a 0x prefix, and stops at the
// first other character. Example: "  -0x1Fg" gives -31 and "12.9" gives 12.
double parseIntText(std::string_view text) {
    text = trimStart(text);
    double sign = 1;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        if (text[0] == '-') sign = -1;
        text.remove_prefix(1);
    }
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    double result = 0;
    size_t digits = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        result = result * radix + d;
        ++digits;
    }
    // No digit at all, as in "abc" or a bare "0x", gives NaN, which the callers turn into 0.
    if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
    return sign * result;
}

// Finds the longest prefix shaped like a decimal number (sign, digits, optional fraction, optional
// exponent) and lets strtod read just that prefix.
double parseFloatText(std::string_view text) {
    text = trimStart(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The sign is read from text[0] because trimming has already removed the leading space.
    if (text.substr(i).starts_with("Infinity")) {
        return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A digit is needed before or after the point, so ".5" reads 0.5 but "." and "-" are NaN.
    if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // The exponent is kept only when it has a digit: in "2e+" the prefix stays "2", while
        // "2e3x" keeps "2e3" and gives 2000.
        const size_t expDigits = j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        if (j > expDigits) i = j;
    }
    return std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
}

} // namespace

// Nil becomes empty text, and every object reads "[object Object]". Arrays and byte arrays join
// their elements with commas, recursing into nested arrays.
std::string toStringVariable(const Value& value) {
    switch (value.type()) {
    case Value::Type::Undefined:
    case Value::Type::Null: return "";
    case Value::Type::Bool: return value.asBool() ? "true" : "false";
    case Value::Type::Number: return numberToString(value.asNumber());
    case Value::Type::String: return value.asString();
    case Value::Type::Array: {
        std::string out;
        const auto& items = value.asArray();
        for (size_t i = 0; i < items.size(); ++i) {
            if (i) out += ',';
            out += toStringVariable(items[i]);
        }
        return out;
    }
    case Value::Type::Bytes: {
        std::string out;
        const auto& bytes = value.asBytes();
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (i) out += ',';
            out += std::to_string(bytes[i]);
        }
        return out;
    }
    case Value::Type::Object: return "[object Object]";
    }
    return "";
}

// Nil, booleans and objects are 0 outright. Numbers go through their text form, so 3.7 becomes
// "3.7" and then 3. Text such as "42px" gives 42, and an array gives its first element, as "7,8"
// gives 7.
double toIntegerVariable(const Value& value) {
    if (value.isNullish() || value.isBool() || value.isObject()) return 0;
    const double parsed = parseIntText(toStringVariable(value));
    return std::isnan(parsed) ? 0.0 : parsed + 0.0; // + 0.0 turns -0 into 0
}

// A number passes through unchanged, infinities included, except NaN, which becomes 0. Text such
// as " 1.5e2kg" gives 150.
double toFloatVariable(const Value& value) {
    if (value.isNumber()) return std::isnan(value.asNumber()) ? 0.0 : value.asNumber();
    if (value.isNullish() || value.isBool() || value.isObject()) return 0;
    const double parsed = parseFloatText(toStringVariable(value));
    return std::isnan(parsed) ? 0.0 : parsed;
}

bool toBooleanVariable(const Value& value) { return value.truthy(); }

// Types are matched by exact, case-sensitive name; any other type keeps the value unconverted.
Value convertToVariableType(const std::string& type, const Value& value) {
    if (type == "Integer") return Value(toIntegerVariable(value));
    if (type == "Float") return Value(toFloatVariable(value));
    if (type == "String") return Value(toStringVariable(value));
    if (type == "Boolean") return Value(toBooleanVariable(value));
    return value;
}

Value VariableRecord::toValue() const {
    return Value::object({{"name", name},
                          {"setName", setName},
                          {"variableName", variableName},
                          {"type", type},
                          {"value", value},
                          {"initialValue", initialValue}});
}

// --- the service ----------------------------------------------------------------------------------------------------

Variables::Variables(EventEmitter& bus) : mBus(bus) {}

Variables::~Variables() = default;

// An item that is no Variable Set is still stored, as null, so the name keeps its place in the
// order. Registering a name again keeps its first position.
void Variables::registerVariableSet(const std::string& name, const std::shared_ptr<Item>& item) {
    auto set = std::dynamic_pointer_cast<VariableSetItem>(item);
    if (!mSets.count(name)) mSetOrder.push_back(name);
    mSets[name] = set;
    reinstantiateVariables();
}

void Variables::unregisterVariableSet(const std::string& name) {
    if (!mSets.erase(name)) return;
    mSetOrder.erase(std::remove(mSetOrder.begin(), mSetOrder.end(), name), mSetOrder.end());
    reinstantiateVariables();
}

// The renamed set moves to the end of the order, unless `to` was already registered; then that
// entry is replaced where it stands.
void Variables::renameVariableSet(const std::string& from, const std::string& to) {
    auto it = mSets.find(from);
    if (it == mSets.end() || from == to) return;
    auto set = it->second;
    mSets.erase(it);
    mSetOrder.erase(std::remove(mSetOrder.begin(), mSetOrder.end(), from), mSetOrder.end());
    if (!mSets.count(to)) mSetOrder.push_back(to);
    mSets[to] = set;
    reinstantiateVariables();
}

void Variables::clearVariableSets() {
    mSets.clear();
    mSetOrder.clear();
    reinstantiateVariables();
}

// Every record is rebuilt from its declared value, so any change made since is lost. mSetOrder and
// mSets must hold the same names, because at() throws on a missing one.
void Variables::reinstantiateVariables() {
    mVariables.clear();
    for (const auto& setName : mSetOrder) {
        const auto& set = mSets.at(setName);
        if (!set || !set->hasVariableSet()) continue;
        for (const auto& [entryId, variable] : set->variables()) {
            VariableRecord record;
            record.name = setName + "#" + variable.name;
            record.setName = setName;
            record.variableName = variable.name;
            record.type = variable.type;
            record.value = variable.value;
            record.initialValue = variable.value;
            // A second variable of the same name in one set replaces the first record, but each
            // still emits an added event.
            auto [it, inserted] = mVariables.insert_or_assign(record.name, std::move(record));
            mBus.emitSync(events::VariablesAdded, EventArgs{std::any(it->second.toValue())});
        }
    }
    mBus.emitSync(events::VariablesUpdate);
}

// Every miss is logged, lookups through get included.
VariableRecord* Variables::find(const std::string& set, const std::string& name) {
    auto it = mVariables.find(set + "#" + name);
    if (it == mVariables.end()) {
        logWarn("Variable not found: {}#{}", set, name);
        return nullptr;
    }
    return &it->second;
}

const VariableRecord* Variables::get(const std::string& set, const std::string& name) const {
    return const_cast<Variables*>(this)->find(set, name);
}

// The bus always gets the stored record. Scripts get scriptValue, which set passes unconverted and
// add and reset pass as stored.
void Variables::announceChange(const VariableRecord& record, const Value& scriptValue) {
    mBus.emitSync(events::VariablesUpdated, EventArgs{std::any(record.toValue())});
    if (mPlaying && mScriptEvents) {
        mScriptEvents(Value::object({{"type", "variableChanged"},
                                     {"set", record.setName},
                                     {"name", record.variableName},
                                     {"value", scriptValue}}));
    }
}

void Variables::set(const std::string& set, const std::string& name, const Value& value) {
    VariableRecord* record = find(set, name);
    if (!record) return;
    // Example: "3.9" set on an Integer variable stores 3, yet scripts are told "3.9".
    record->value = convertToVariableType(record->type, value);
    announceChange(*record, value);
}

const VariableRecord* Variables::add(const std::string& set, const std::string& name, const Value& change) {
    VariableRecord* record = find(set, name);
    if (!record) return nullptr;
    // Other types keep their value and return the record without any announcement.
    if (record->type != "Integer" && record->type != "Float") {
        logWarn("Variable {}#{} cannot be added to. It has type {}", set, name, record->type);
        return record;
    }
    // The current value is read with a fallback of 0. The change is converted by the variable's
    // type, so adding 2.7 to an Integer adds 2.
    const double current = record->value.numberOr(0);
    const double delta = record->type == "Integer" ? toIntegerVariable(change) : toFloatVariable(change);
    record->value = Value(current + delta);
    announceChange(*record, record->value);
    return record;
}

const VariableRecord* Variables::reset(const std::string& set, const std::string& name) {
    VariableRecord* record = find(set, name);
    if (!record) return nullptr;
    record->value = record->initialValue;
    announceChange(*record, record->value);
    return record;
}

// Play starts from the declared values, even after edits made while stopped.
void Variables::play() {
    mPlaying = true;
    reinstantiateVariables();
}

// Stopping discards every change made during play; the cleared event follows the rebuild's update
// event.
void Variables::stop() {
    mPlaying = false;
    reinstantiateVariables();
    mBus.emitSync(events::VariablesCleared);
}

} // namespace korvanix::variables
