/*
 * Evaluates field-definition conditions against sibling fields and wires each field to the fields
 * its condition reads. evaluateCondition runs holds, which checks every key through holdsKey:
 * operator keys are handled there, while plain keys are resolved through the context's sibling
 * lookup, followed along any member path and compared by testValue and looseEquals. collect
 * gathers the plain names a condition reads for both dependency lists. refreshFieldDependencies
 * hands each sibling set to resolveLevel, which installs the lookup in every field, registers the
 * field with its sources and marks it initialized.
 */
#include "engine/content/FieldCondition.h"

#include "engine/content/Block.h"
#include "engine/content/Field.h"
#include "engine/content/PreparedItem.h"
#include "engine/core/Logger.h"

#include <cmath>

namespace korvanix {

namespace {

// Scalar conversion for loose equality: true is 1, false and null 0; a string counts only when
// nothing but whitespace surrounds the number, so " 12 " gives 12, a blank string 0 and "12px"
// NaN, which equals nothing.
double toNumber(const Value& v) {
    switch (v.type()) {
    case Value::Type::Bool: return v.asBool() ? 1 : 0;
    case Value::Type::Number: return v.asNumber();
    case Value::Type::Null: return 0;
    case Value::Type::String: {
        const std::string& s = v.asString();
        size_t a = s.find_first_not_of(" \t\n\r");
        if (a == std::string::npos) return 0;
        try {
            size_t used = 0;
            double d = std::stod(s.substr(a), &used);
            if (s.find_first_not_of(" \t\n\r", a + used) == std::string::npos) return d;
        } catch (...) {
        }
        return std::nan("");
    }
    default: return std::nan("");
    }
}

// A link is compared by its resolved target's id; an unresolved link falls back to the stored
// value.
Value fieldValue(const Field& field) {
    if (field.kind() == FieldKind::Link) {
        if (auto target = field.linkItem()) return Value(target->id);
        return field.value();
    }
    return field.value();
}

bool holds(const Value& condition, const ConditionContext& context);

// $isset is checked before $not, so an object with both tests only $isset; $not uses strict Value
// equality, so {"$not": 1} still holds for true.
bool testValue(const std::string& key, const Value& actual, const Field& field, const Value& expected) {
    if (expected.isObject()) {
        if (const Value* isset = expected.asObject().find("$isset")) {
            bool truth = field.kind() == FieldKind::Link ? field.hasLinkValue() : actual.truthy();
            return truth == isset->truthy();
        }
        if (const Value* notValue = expected.asObject().find("$not")) {
            return !(actual == *notValue);
        }
        logWarn("Condition value cannot be interpreted: {}", expected.toJson());
        return false;
    }
    (void)key;
    return looseEquals(actual, expected);
}

// Malformed $or or $not values log and count as holding, so they never fail a condition; an empty
// $or array fails, and $featureenabled fails without a feature callback.
bool holdsKey(const std::string& key, const Value& expected, const ConditionContext& context) {
    if (key == "$or") {
        if (!expected.isArray()) {
            logWarn("Condition contains $or but its value is not an array!");
            return true;
        }
        for (const Value& alternative : expected.asArray()) {
            if (holds(alternative, context)) return true;
        }
        return false;
    }
    if (key == "$not") {
        if (!expected.isObject()) {
            logWarn("When using the $not operator, the value needs to be an object");
            return true;
        }
        return !holds(expected, context);
    }
    if (key == "$isroot") return context.isRootItem == expected.truthy();
    if (key == "$optionsexist") {
        bool exist = context.field && context.field->options().isArray() && context.field->options().size() > 0;
        return exist == expected.truthy();
    }
    if (key == "$featureenabled") {
        return context.featureEnabled && context.featureEnabled(expected.stringOr(""));
    }
    if (key == "$parenttype") {
        logWarn("$parenttype is not yet implemented!");
        return false;
    }
    if (!key.empty() && key[0] == '$') {
        logWarn("Computed value unknown: {}", key);
        return false;
    }
    // "Transform.scale.x?" becomes optional field "Transform" with member path "scale.x"; the "?"
    // is stripped first, so it must end the whole key.
    std::string name = key;
    bool optional = false;
    if (!name.empty() && name.back() == '?') {
        optional = true;
        name.pop_back();
    }
    std::string memberPath;
    if (size_t dot = name.find('.'); dot != std::string::npos) {
        memberPath = name.substr(dot + 1);
        name = name.substr(0, dot);
    }
    // A missing field, or no sibling lookup at all, fails the key; "?" only suppresses the
    // warning.
    std::shared_ptr<Field> field = context.sibling ? context.sibling(name) : nullptr;
    if (!field) {
        if (!optional) logWarn("Field to resolve condition not found: {}", name);
        return false;
    }
    Value actual = fieldValue(*field);
    // Each dot descends one member, and every step must land in an object that has it, or the key
    // fails.
    if (!memberPath.empty()) {
        size_t start = 0;
        while (start <= memberPath.size()) {
            size_t end = memberPath.find('.', start);
            std::string member = memberPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!actual.isObject() || !actual.has(member)) {
                logWarn("Field path {} not found in field {}!", memberPath, name);
                return false;
            }
            Value next = actual.get(member);
            actual = std::move(next);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return testValue(name, actual, *field, expected);
}

// A non-object condition such as null holds, as does an empty object; otherwise the first failing
// key ends the check.
bool holds(const Value& condition, const ConditionContext& context) {
    if (!condition.isObject()) return true;
    for (const auto& [key, expected] : condition.asObject()) {
        if (!holdsKey(key, expected, context)) return false;
    }
    return true;
}

// With no optional list every plain name goes into names; with one, only "?" names go into it and
// names stays empty. Duplicates are dropped in first-seen order.
void collect(const Value& condition, std::vector<std::string>& names, std::vector<std::string>* optional) {
    if (!condition.isObject()) return;
    for (const auto& [key, expected] : condition.asObject()) {
        if (key == "$or") {
            if (expected.isArray()) {
                for (const Value& v : expected.asArray()) collect(v, names, optional);
            }
            continue;
        }
        if (key == "$not") {
            collect(expected, names, optional);
            continue;
        }
        if (!key.empty() && key[0] == '$') continue;
        std::string name = key;
        bool isOptional = !name.empty() && name.back() == '?';
        if (isOptional) name.pop_back();
        if (size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(0, dot);
        std::vector<std::string>& into = optional && isOptional ? *optional : names;
        if (optional && !isOptional) continue;
        bool present = false;
        for (const auto& existing : into) present = present || existing == name;
        if (!present) into.push_back(name);
    }
}

} // namespace

// Nullish values equal only each other, and mixes with an object or array never match; other mixed
// types compare as numbers, so true == 1 and "" == false, while "abc" == 0 fails.
bool looseEquals(const Value& a, const Value& b) {
    if (a.isNullish() || b.isNullish()) return a.isNullish() && b.isNullish();
    if (a.type() == b.type()) {
        if (a.isNumber()) return a.asNumber() == b.asNumber();
        return a == b;
    }
    if (a.isObject() || a.isArray() || b.isObject() || b.isArray()) return false;
    double x = toNumber(a), y = toNumber(b);
    return x == y;
}

bool fieldValueTruth(const Field& field) {
    if (field.kind() == FieldKind::Link) return field.hasLinkValue();
    return field.value().truthy();
}

bool evaluateCondition(const Value& condition, const ConditionContext& context) { return holds(condition, context); }

std::vector<std::string> conditionDependencies(const Value& condition) {
    std::vector<std::string> names;
    collect(condition, names, nullptr);
    return names;
}

std::vector<std::string> optionalConditionDependencies(const Value& condition) {
    std::vector<std::string> names, optional;
    collect(condition, names, &optional);
    return optional;
}

namespace {

// The lookup holds weak pointers, so the copy stored in each field does not own its siblings; with
// repeated names the first field wins.
void resolveLevel(const FieldList& siblings, bool isRootItem) {
    auto lookup = [weak = std::vector<std::weak_ptr<Field>>(siblings.begin(), siblings.end())](
                      std::string_view name) -> std::shared_ptr<Field> {
        for (const auto& w : weak) {
            auto f = w.lock();
            if (f && f->name() == name) return f;
        }
        return nullptr;
    };
    for (const auto& field : siblings) {
        field->setSiblingLookup(lookup, isRootItem);
        const Value& condition = field->condition();
        std::vector<std::weak_ptr<Field>> sources;
        if (condition.isObject()) {
            // A name read both with and without "?" counts as optional, so its absence is not
            // logged.
            auto optional = optionalConditionDependencies(condition);
            for (const auto& name : conditionDependencies(condition)) {
                auto source = lookup(name);
                if (!source) {
                    bool isOptional = false;
                    for (const auto& o : optional) isOptional = isOptional || o == name;
                    if (!isOptional) logWarn("Condition field not found: {}", name);
                    continue;
                }
                // The field is registered with each found source and keeps weak references to
                // them; the initialized flag is set only after they are stored.
                source->addDependant(field);
                sources.push_back(source);
            }
        }
        field->setConditionFields(std::move(sources));
        field->setDependenciesInitialized(true);
        // Nested blocks at any depth are walked with a stack, each block's fields resolved as
        // their own sibling set.
        for (const auto& block : field->blocks()) {
            std::vector<std::shared_ptr<Block>> stack{block};
            while (!stack.empty()) {
                auto current = stack.back();
                stack.pop_back();
                resolveLevel(current->fields(), isRootItem);
                for (const auto& child : current->blocks()) stack.push_back(child);
            }
        }
    }
}

} // namespace

// The two sets get separate lookups, so a condition in one cannot name a field of the other.
void refreshFieldDependencies(PreparedItem& item, bool isRootItem) {
    resolveLevel(item.fieldInstances, isRootItem);
    resolveLevel(item.userFieldInstances, isRootItem);
}

} // namespace korvanix
