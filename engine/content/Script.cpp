/*
 * Holds a tree block's script and its fields. A ScriptField keeps its value and a weak link back
 * to its Script, and setValue announces a change only through a live script's prepared item. A
 * Script keeps a weak link to the Script item it runs plus that item's id, and owns its field
 * list. applyDeclaration reconciles the fields with a declared property list, converting stored
 * values to the declared type. clone, renewIds and transformNodeIds support copying blocks; copied
 * fields must be attached to their new script, which Script::clone does.
 */
#include "engine/content/Script.h"

#include "engine/content/Block.h"
#include "engine/content/PreparedItem.h"
#include "engine/content/RandomId.h"
#include "engine/core/Logger.h"

#include <algorithm>
#include <cctype>

namespace korvanix {

// Two passes: each underscore is dropped and the following character uppercased, then a space goes
// before each uppercase letter that follows a lowercase one, and the first character is
// uppercased. "back_thruster" -> "backThruster" -> "back Thruster" -> "Back Thruster". A trailing
// underscore is kept as is.
std::string displayNameFromName(std::string_view name) {
    std::string joined;
    joined.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '_' && i + 1 < name.size()) {
            joined += char(std::toupper(static_cast<unsigned char>(name[++i])));
        } else {
            joined += name[i];
        }
    }
    std::string out;
    out.reserve(joined.size() + 8);
    for (size_t i = 0; i < joined.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(joined[i]);
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(joined[i - 1]))) out += ' ';
        out += char(c);
    }
    if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// ---- ScriptField -------------------------------------------------------------------------------------------

ScriptField::ScriptField(std::string name, Value value)
    : mId(randomHexId()), mName(std::move(name)), mDisplayName(displayNameFromName(mName)), mValue(std::move(value)) {}

// The value is stored even without a script, but the event needs a live script; the value was
// copied into mValue, so it can be moved into the event.
void ScriptField::setValue(Value value) {
    if (changes::sameValue(mValue, value)) return;
    Value old = std::exchange(mValue, value);
    auto owner = mScript.lock();
    if (!owner) return;
    ProxyEvent e;
    e.elementId = owner->id();
    e.target = std::any(shared_from_this());
    e.prop = "value";
    e.value = std::move(value);
    e.oldValue = std::move(old);
    e.field = mName;
    e.fieldId = mId;
    changes::announceMember(ChangeSource::ScriptField, owner->item(), std::move(e), true);
}

// The constructor draws a fresh id and recomputes the display name from the name; mId is then
// overwritten so the copy keeps the original's id. The copy is attached to no script.
std::shared_ptr<ScriptField> ScriptField::clone() const {
    auto copy = std::make_shared<ScriptField>(mName, mValue);
    copy->type = type;
    copy->datatype = datatype;
    copy->minValue = minValue;
    copy->maxValue = maxValue;
    copy->order = order;
    copy->inject = inject;
    copy->info = info;
    copy->isLink = isLink;
    copy->linkItem = linkItem;
    copy->mId = mId;
    return copy;
}

void ScriptField::renewId() { mId = randomHexId(); }

// ---- Script ------------------------------------------------------------------------------------------------

Script::Script(std::string id) : mId(std::move(id)), mFields(ListKind::ScriptFields, this) {}

// An any holding a null shared_ptr when the script is not owned by one.
std::any Script::ownerHandle() const { return std::any(std::const_pointer_cast<Script>(weak_from_this().lock())); }

void Script::setScriptItem(const std::shared_ptr<PreparedItem>& target) {
    auto current = mItemTarget.lock();
    // Skips a live target that is unchanged, or a null target when no id is recorded. An expired
    // target with an id left still goes on, so setting null clears the id and announces.
    if (current == target && (target || mItemId.empty())) return;
    Value old = mItemId.empty() ? Value() : Value(mItemId);
    mItemTarget = target;
    mItemId = target ? target->id : std::string();
    Value now = target ? Value(target->id) : Value();
    // True only when the old and new ids are equal strings; the last argument of announceMember is
    // its negation.
    bool sameTarget = old.isString() && now.isString() && old.asString() == now.asString();
    ProxyEvent e;
    e.elementId = mId;
    e.target = ownerHandle();
    e.prop = "value";
    e.value = std::move(now);
    e.oldValue = std::move(old);
    e.isLink = true;
    changes::announceMember(ChangeSource::ScriptItem, item(), std::move(e), !sameTarget);
}

// Announces nothing; with a null target the given id is kept, so the script can name an item not
// yet resolved.
void Script::setScriptItemSilently(const std::shared_ptr<PreparedItem>& target, std::string id) {
    mItemTarget = target;
    mItemId = target ? target->id : std::move(id);
}

std::shared_ptr<ScriptField> Script::findField(std::string_view name) const {
    for (const auto& field : mFields) {
        if (field->name() == name) return field;
    }
    return nullptr;
}

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return std::string(text.substr(a, b - a));
}

// Only a string that stod consumes entirely is a number: "12" gives 12, "12a" and "" give
// undefined, as does any stod exception.
Value parseNumber(const std::string& text) {
    try {
        size_t used = 0;
        double d = std::stod(text, &used);
        if (used == text.size()) return Value(d);
    } catch (...) {
    }
    return Value();
}

} // namespace

void Script::applyDeclaration(const Value& declaration) {
    // Names no longer declared lose their type (their value stays).
    for (const auto& field : mFields) {
        bool declared = false;
        // A non-array declaration counts as empty, so every field loses its type before the return
        // below.
        for (const auto& entry : declaration.isArray() ? declaration.asArray() : Array{}) {
            if (entry.get("name").stringOr("") == field->name()) declared = true;
        }
        if (!declared) {
            field->type.clear();
            field->datatype.clear();
        }
    }
    if (!declaration.isArray()) return;
    // Counts only named entries, so skipped entries leave no gap in the order.
    int order = 0;
    for (const Value& entry : declaration.asArray()) {
        std::string name = entry.get("name").stringOr("");
        if (name.empty()) continue;
        auto field = findField(name);
        bool created = !field;
        // "defaultValue" wins over "default" when both are present.
        Value defaultValue = entry.has("defaultValue") ? entry.get("defaultValue") : entry.get("default");
        if (created) field = std::make_shared<ScriptField>(name, Value());
        field->order = order++;
        field->info = entry.get("info").stringOr("");
        field->inject = entry.get("inject").truthy();
        field->type = "Attribute";
        // A new field has no stored value, so it always falls through to the default or
        // type-specific fallback.
        const Value stored = created ? Value() : field->value();
        std::string kind = lower(entry.get("type").stringOr(""));
        Value newValue;
        if (kind == "boolean" || kind == "bool") {
            field->datatype = "Boolean";
            if (stored.isBool()) {
                newValue = stored;
            } else if (stored.isString()) {
                // Any string except a case-insensitive "false" is true: "FALSE" gives false, "no"
                // gives true.
                newValue = Value(lower(stored.asString()) != "false");
            } else if (!stored.isNullish()) {
                newValue = Value(stored.truthy());
            } else {
                newValue = defaultValue;
            }
        } else if (kind == "number") {
            field->datatype = "Float";
            if (stored.isNumber()) {
                newValue = stored;
            } else if (stored.isString() && parseNumber(trim(stored.asString())).isNumber()) {
                newValue = parseNumber(trim(stored.asString()));
            } else {
                newValue = defaultValue;
            }
            // Bounds are reset on every declaration and set only when typeParams has exactly one
            // comma: "0, 10" gives 0 and 10, "0,10,1" leaves both undefined, and a side that fails
            // to parse stays undefined.
            field->minValue = Value();
            field->maxValue = Value();
            std::string params = entry.get("typeParams").stringOr("");
            size_t comma = params.find(',');
            if (comma != std::string::npos && params.find(',', comma + 1) == std::string::npos) {
                field->minValue = parseNumber(trim(std::string_view(params).substr(0, comma)));
                field->maxValue = parseNumber(trim(std::string_view(params).substr(comma + 1)));
            }
        } else if (kind == "node") {
            field->datatype = "Node";
            newValue = stored.isNullish() ? defaultValue : stored;
        } else {
            // Any other type, including a missing one, becomes String; only the name "string"
            // itself avoids the warning.
            if (kind != "string") logWarn("Unknown script field type: {}", entry.get("type").stringOr(""));
            field->datatype = "String";
            if (stored.isString()) {
                newValue = stored;
            } else if (!stored.isNullish()) {
                // Numbers go through numberToString, other values become their JSON text.
                newValue = Value(stored.isNumber() ? numberToString(stored.asNumber()) : stored.toJson());
            } else if (defaultValue.isString()) {
                newValue = defaultValue;
            } else if (defaultValue.isNumber()) {
                newValue = Value(numberToString(defaultValue.asNumber()));
            } else if (defaultValue.isBool()) {
                newValue = Value(defaultValue.asBool() ? "true" : "false");
            } else {
                newValue = Value("");
            }
        }
        // Silent, so declaring types announces no value changes.
        field->setValueSilently(std::move(newValue));
        // Existing fields are already in the list; only new ones are attached and added.
        if (created) {
            field->attach(shared_from_this());
            mFields.push(field);
        }
    }
    // Undeclared fields keep their previous order value and are sorted by it among the declared
    // ones.
    mFields.sortSilently([](const auto& a, const auto& b) { return a->order < b->order; });
}

// Needs the script owned by a shared_ptr; every field is re-pointed at this script.
void Script::attach(const std::shared_ptr<PreparedItem>& owner, const std::shared_ptr<Block>& block) {
    mItem = owner;
    mBlock = block;
    auto self = shared_from_this();
    for (const auto& field : mFields) field->attach(self);
}

// The copy keeps the id, the Script item link and deferInitCall; its fields keep their ids. Its
// item and block stay unset until attach is called.
std::shared_ptr<Script> Script::clone() const {
    auto copy = std::make_shared<Script>(mId);
    copy->mItemTarget = mItemTarget;
    copy->mItemId = mItemId;
    copy->deferInitCall = deferInitCall;
    for (const auto& field : mFields) {
        auto fieldCopy = field->clone();
        fieldCopy->attach(copy);
        copy->mFields.pushSilently(fieldCopy);
    }
    return copy;
}

// Draws new ids for the script and every field, so a clone can be told apart from its source.
void Script::renewIds() {
    mId = randomHexId();
    for (const auto& field : mFields) field->renewId();
}

// Any string-valued field whose value is a key of the map takes the mapped id silently, whatever
// its datatype; other values are left as they are.
void Script::transformNodeIds(const IdMap& map) {
    for (const auto& field : mFields) {
        if (!field->value().isString()) continue;
        auto it = map.find(field->value().asString());
        if (it != map.end()) field->setValueSilently(Value(it->second));
    }
}

} // namespace korvanix
