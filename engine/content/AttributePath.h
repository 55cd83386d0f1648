#pragma once
// The path grammar of an item's flat attribute map. Every key of `attributes` and `userAttributes` and every
// link `usage` is such a path:
//
//   F                      field F of the item              "AspectRatio"
//   _F                     custom field F                   "_speed"
//   T[i], B[j]             block i of a tree or node graph, child block j of block B (any depth)
//   L[k]                   entry k of a list field (at item level, or B->L[k] inside a block)
//   X#usage|#type|#id      block marker ("Block"), block type, block id
//   B#posx, B#posy         position of a block in the graph view
//   X->F                   field F of a block, list entry or script
//   B#scripts[k]           script k attached to tree block B
//   S#usage|#id|#item      script marker ("Script"), script id, the link to the script item
//   G#connection[k]        connection k of the node graph G
//
// Names run up to the next "[", "]", "#" or "->"; indexes are decimal without sign, spaces or leading zeros.
// A script field's name is the whole rest of the key after "S->" (script fields are named by their authors).
// parse() and toString() are exact inverses on every path parse() accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

struct PathStep {
    enum class Kind : uint8_t {
        Name,        // the leading field name
        Index,       // [i]
        Field,       // ->F
        Property,    // #usage, #type, #id, #posx, #posy, #item
        Script,      // #scripts[k]
        Connection,  // #connection[k]
    };
    Kind kind = Kind::Name;
    std::string name;   // Name, Field, Property
    uint32_t index = 0; // Index, Script, Connection

    bool operator==(const PathStep&) const = default;
};

class AttributePath {
public:
    // What a key stores, as far as the grammar alone can tell (a list entry's field and a block's field look
    // alike: "Scenes[0]->Load" and "Scenegraph[0]->Name").
    enum class Role : uint8_t {
        ItemField,          // F
        CustomField,        // _F
        Namespace,          // T[i], L[k], B#scripts[k]: holds nothing itself
        BlockMarker,        // B#usage
        BlockType,          // B#type
        BlockId,            // B#id
        BlockPosition,      // B#posx, B#posy
        BlockOrEntryField,  // B->F, L[k]->F
        ScriptMarker,       // S#usage
        ScriptId,           // S#id
        ScriptItem,         // S#item
        ScriptField,        // S->F
        Connection,         // G#connection[k]
    };

    // Nothing when `text` is not a path of the grammar.
    static std::optional<AttributePath> parse(std::string_view text);

    bool isCustom() const { return mCustom; }
    const std::vector<PathStep>& steps() const { return mSteps; }
    Role role() const;
    std::string toString() const;

    bool operator==(const AttributePath&) const = default;

private:
    bool mCustom = false;
    std::vector<PathStep> mSteps;
};

std::string_view pathRoleName(AttributePath::Role role);

// Path builders used by reading and writing, so that both spell paths the same way.
namespace paths {
std::string indexed(std::string_view base, size_t index);                 // base[i]
std::string field(std::string_view base, std::string_view name);          // base->name (base empty: name)
std::string property(std::string_view base, std::string_view name);       // base#name
std::string script(std::string_view block, size_t index);                 // block#scripts[k]
std::string connection(std::string_view graph, size_t index);             // graph#connection[k]
} // namespace paths

} // namespace korvanix
