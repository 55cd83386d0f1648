/*
 * Holds the table of content type records parsed from JSON and answers lookups on it. fromJson
 * fills the table in order and keeps a name index. getDatatypeByName resolves a type's inheritance
 * chain into merged field lists. compiled caches that merged form with its compiled definitions
 * behind a mutex, so later requests share one immutable object.
 */
#include "engine/content/ContentSchema.h"

#include "engine/core/Logger.h"

#include <map>
#include <mutex>

namespace korvanix {

// byName maps each name to its index in types; compiled is mutable so the const compiled() can
// fill it.
struct ContentSchema::State {
    Array types; // content type records in table order
    std::map<std::string, size_t, std::less<>> byName;
    mutable std::mutex mutex;
    mutable std::map<std::string, std::shared_ptr<const CompiledType>, std::less<>> compiled;
};

ContentSchema::ContentSchema() : mState(std::make_unique<State>()) {}
// Copies the table and name index only; the copy starts with its own mutex and an empty compiled
// cache.
ContentSchema::ContentSchema(const ContentSchema& other) : mState(std::make_unique<State>()) {
    mState->types = other.mState->types;
    mState->byName = other.mState->byName;
}
ContentSchema::ContentSchema(ContentSchema&&) noexcept = default;
ContentSchema::~ContentSchema() = default;

ContentSchema ContentSchema::fromJson(const std::vector<std::string_view>& texts) {
    ContentSchema schema;
    for (auto text : texts) {
        Value parsed = Value::parseJson(text);
        // A text holding a single record is treated as a one-element array.
        if (parsed.isObject()) parsed = Value::array({parsed});
        for (const Value& type : parsed.asArray()) {
            std::string name = type.get("name").stringOr("");
            if (name.empty()) continue;
            // A later record with a known name replaces the earlier one at its original position;
            // nameless records were skipped above.
            if (schema.mState->byName.count(name)) {
                schema.mState->types[schema.mState->byName[name]] = type;
            } else {
                schema.mState->byName.emplace(name, schema.mState->types.size());
                schema.mState->types.push_back(type);
            }
        }
    }
    return schema;
}

const ContentSchema& ContentSchema::instance() {
    // Built once, on first call, from the embedded texts; later calls return the same table.
    static const ContentSchema schema = fromJson(embeddedSchemaTexts());
    return schema;
}

Value ContentSchema::getDatatypes() const { return Value(mState->types); }

std::vector<std::string> ContentSchema::typeNames() const {
    std::vector<std::string> out;
    for (const Value& type : mState->types) out.push_back(type.get("name").asString());
    return out;
}

namespace {

void appendAll(Array& into, const Value& from) {
    if (!from.isArray()) return;
    for (const Value& v : from.asArray()) into.push_back(v);
}

} // namespace

std::optional<Value> ContentSchema::getDatatypeByName(std::string_view name, bool withInherited) const {
    auto it = mState->byName.find(name);
    if (it == mState->byName.end()) return std::nullopt;
    Value type = mState->types[it->second];
    if (!withInherited) return type;
    std::string parent = type.get("inherits").stringOr("");
    // A chain of inheritance is followed while it names known, not yet visited types.
    std::vector<std::string> visited{std::string(name)};
    Array fields, fieldSets;
    std::vector<const Value*> chain;
    while (!parent.empty()) {
        bool seen = false;
        for (const auto& v : visited) seen = seen || v == parent;
        auto p = mState->byName.find(parent);
        if (seen || p == mState->byName.end()) break;
        visited.push_back(parent);
        chain.push_back(&mState->types[p->second]);
        parent = mState->types[p->second].get("inherits").stringOr("");
    }
    // The chain runs from the nearest parent outward, so it is walked in reverse. For C inheriting
    // B inheriting A, fields come out as A's, then B's, then C's own. A cycle such as A inheriting
    // C stops when C is met again.
    for (auto rit = chain.rbegin(); rit != chain.rend(); ++rit) {
        appendAll(fields, (*rit)->get("fields"));
        appendAll(fieldSets, (*rit)->get("fieldSets"));
    }
    appendAll(fields, type.get("fields"));
    appendAll(fieldSets, type.get("fieldSets"));
    // Missing or non-array lists come out as empty arrays.
    type["fields"] = Value(std::move(fields));
    type["fieldSets"] = Value(std::move(fieldSets));
    return type;
}

std::shared_ptr<const ContentSchema::CompiledType> ContentSchema::compiled(std::string_view name) const {
    std::lock_guard lock(mState->mutex);
    // The lock is held for the whole build, so a name is compiled at most once; unknown names are
    // not cached and return null on every request.
    if (auto it = mState->compiled.find(name); it != mState->compiled.end()) return it->second;
    auto type = getDatatypeByName(name, true);
    if (!type) return nullptr;
    auto result = std::make_shared<CompiledType>();
    result->name = std::string(name);
    result->fields = type->get("fields");
    result->fieldSets = type->get("fieldSets");
    result->definitions = compileDefinitions(result->fields, result->fieldSets);
    mState->compiled.emplace(std::string(name), result);
    return result;
}

} // namespace korvanix
