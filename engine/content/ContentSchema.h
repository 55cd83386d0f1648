#pragma once
// The built-in table of content types: for every type ("Project", "Scene", "Mesh", ...) the field
// definitions its items have, with datatypes, defaults, ranges, options and the editor's visibility
// conditions. The table is JSON embedded at build time from engine/content/schema/*.json; copies of
// `fields` and `fieldSets` found in package records are ignored.
//
// Every public lookup returns a private copy. compiled() gives the shared, immutable form used to read
// items. Thread-safe after first use (the table is built once).

#include "engine/content/FieldDefinition.h"
#include "engine/core/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

class ContentSchema {
public:
    static const ContentSchema& instance();

    // Builds a schema from JSON texts, each an array of content type records (tests use small ones).
    static ContentSchema fromJson(const std::vector<std::string_view>& texts);

    // A deep copy of the whole table.
    Value getDatatypes() const;
    // A deep copy of the named type, or nothing. With inheritance its `fields` and `fieldSets` are the
    // inherited type's (resolved the same way) followed by its own.
    std::optional<Value> getDatatypeByName(std::string_view name, bool withInherited) const;
    std::vector<std::string> typeNames() const;

    struct CompiledType {
        std::string name;
        Value fields;    // with inheritance, as getDatatypeByName(name, true)
        Value fieldSets;
        DefinitionList definitions;
    };
    // The compiled, inherited form; null for unknown types. Built on first request, then shared.
    std::shared_ptr<const CompiledType> compiled(std::string_view name) const;

    ContentSchema(const ContentSchema&);
    ContentSchema(ContentSchema&&) noexcept;
    ~ContentSchema();

private:
    ContentSchema();
    struct State;
    std::unique_ptr<State> mState;
};

// The embedded JSON texts (generated at build time).
std::vector<std::string_view> embeddedSchemaTexts();

} // namespace korvanix
