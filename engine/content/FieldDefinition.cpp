/*
 * Compiles stored definition records into trees of shared FieldDefinition objects. compileInto
 * walks a list, splices each FieldSet entry's fields in place by looking the set up by name, and
 * hands every other object to compileOne. compileOne parses the kind, keeps all stored keys, picks
 * the field name and recurses into list fields and into the child types of trees and node graphs.
 */
#include "engine/content/FieldDefinition.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <cctype>

namespace korvanix {

namespace {

// The first set whose name matches wins; a fieldSets value that is not an array finds nothing.
const Value* findFieldSet(const Value& fieldSets, std::string_view name) {
    if (!fieldSets.isArray()) return nullptr;
    for (const Value& set : fieldSets.asArray()) {
        if (set.get("name").stringOr("") == name) return &set;
    }
    return nullptr;
}

// Display names compare case-insensitively first, as a locale-aware comparison would order them.
bool displayLess(const ChildTypeDefinition& a, const ChildTypeDefinition& b) {
    // Folding goes byte by byte through std::tolower, so only ASCII letters fold. Example: "apple"
    // sorts before "Banana", and "Item" before "item" because the exact comparison breaks the tie.
    auto fold = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string x = fold(a.displayName), y = fold(b.displayName);
    return x != y ? x < y : a.displayName < b.displayName;
}

void compileInto(const Value& definitions, const Value& fieldSets, DefinitionList& out, int depth);

DefinitionPtr compileOne(const Value& def, const Value& fieldSets, int depth) {
    auto compiled = std::make_shared<FieldDefinition>();
    std::string kindName = def.get("type").stringOr("");
    // An unknown kind yields null, which compileInto drops instead of adding.
    if (!parseFieldKind(kindName, compiled->kind)) {
        logWarn("Unknown field definition type: {}", kindName);
        return nullptr;
    }
    compiled->members = std::make_shared<const Object>(def.asObject());
    switch (compiled->kind) {
    case FieldKind::Link: compiled->name = def.get("usageAs").stringOr(""); break;
    case FieldKind::Separator: compiled->name = "Separator"; break;
    case FieldKind::Label: compiled->name = "Label"; break;
    default: compiled->name = def.get("name").stringOr(""); break;
    }
    if (compiled->kind == FieldKind::List) {
        compileInto(def.get("fields"), fieldSets, compiled->fields, depth + 1);
    }
    if (compiled->kind == FieldKind::Tree || compiled->kind == FieldKind::NodeGraph) {
        const Value& children = def.get("childTypes");
        if (children.isArray()) {
            for (const Value& child : children.asArray()) {
                ChildTypeDefinition type;
                type.typeName = child.get("typeName").stringOr("");
                // Inputs and outputs stay empty arrays unless the stored value is an array.
                type.displayName = child.get("displayName").stringOr(type.typeName);
                type.mainItemField = child.get("mainItemField").stringOr("");
                if (child.get("inputs").isArray()) type.inputs = child.get("inputs");
                if (child.get("outputs").isArray()) type.outputs = child.get("outputs");
                compileInto(child.get("fields"), fieldSets, type.fields, depth + 1);
                compiled->childTypes.push_back(std::move(type));
            }
            // The stable sort keeps definition order among child types with identical display
            // names.
            std::stable_sort(compiled->childTypes.begin(), compiled->childTypes.end(), displayLess);
        }
    }
    return compiled;
}

void compileInto(const Value& definitions, const Value& fieldSets, DefinitionList& out, int depth) {
    // Depth counts both field-set expansions and nested lists or child types, so a field set that
    // includes itself stops adding fields after 16 levels without any warning.
    if (!definitions.isArray() || depth > 16) return;
    for (const Value& def : definitions.asArray()) {
        if (!def.isObject()) continue;
        if (def.get("type").stringOr("") == "FieldSet") {
            std::string name = def.get("name").stringOr("");
            const Value* set = findFieldSet(fieldSets, name);
            if (!set) {
                logWarn("Fieldset not found: {}", name);
                continue;
            }
            compileInto(set->get("fields"), fieldSets, out, depth + 1);
            continue;
        }
        if (auto compiled = compileOne(def, fieldSets, depth)) out.push_back(std::move(compiled));
    }
}

} // namespace

DefinitionList compileDefinitions(const Value& definitions, const Value& fieldSets) {
    DefinitionList out;
    compileInto(definitions, fieldSets, out, 0);
    return out;
}

} // namespace korvanix
