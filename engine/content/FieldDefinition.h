#pragma once
// Field definitions compiled for reading items: the stored definition records of a content type (see
// ContentSchema) with field sets replaced in place and the members shared by every field instance made
// from them. Immutable once built; shared between threads only as const.

#include "engine/content/Field.h"
#include "engine/core/Value.h"

#include <memory>
#include <string>
#include <vector>

namespace korvanix {

struct FieldDefinition;
using DefinitionPtr = std::shared_ptr<const FieldDefinition>;
using DefinitionList = std::vector<DefinitionPtr>;

struct ChildTypeDefinition {
    std::string typeName;
    std::string displayName;   // the type name when the definition has none
    std::string mainItemField; // empty when none
    Value inputs = Value(Array{});
    Value outputs = Value(Array{});
    DefinitionList fields;
};

struct FieldDefinition {
    FieldKind kind = FieldKind::Attribute;
    // The field name: `name`, `usageAs` for links, "Separator" and "Label" for those kinds.
    std::string name;
    // Every key of the stored definition (type, name, datatype, defaultValue, if, ...).
    std::shared_ptr<const Object> members;
    DefinitionList fields;                       // List: the entry's fields
    std::vector<ChildTypeDefinition> childTypes; // Tree, NodeGraph
};

// Compiles a definition list. "FieldSet" entries are replaced by the fields of `fieldSets`' set of that
// name ("Fieldset not found: <name>" logged once per compile when missing). Definitions of an unknown kind
// are logged and skipped.
DefinitionList compileDefinitions(const Value& definitions, const Value& fieldSets);

} // namespace korvanix
