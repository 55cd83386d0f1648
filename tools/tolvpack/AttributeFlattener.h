#pragma once
// Turns the authoring form of an item's fields into the flat attribute map and links array that packages
// store. Authoring values:
//
//   plain JSON value                          -> attribute  P = value
//   {"$link": "path", "stopRecursion": true}  -> link       {to: <target id>, usage: P}
//   {"$list": [{fields}, ...]}                -> entries    P[k]->Field ...
//   {"$tree": [block, ...]}                   -> blocks     P[i]#usage/#type/#id/#posx/#posy, P[i]->Field,
//                                                           P[i]#scripts[k]..., children P[i][j]...
//   {"$graph": {"nodes": [...], "connections": [...]}}
//                                             -> nodes      P[i]#... as blocks (no children, no scripts),
//                                                           P#connection[k] = {srcNode, srcSlot, destNode, destSlot}
//
//   block  = {"type", "id"?, "fields"?, "scripts"?, "children"?}
//   node   = {"type", "id"?, "posx"?, "posy"?, "fields"?}
//   script = {"script": "path", "id"?, "fields"?}
//
// Keys are written in the order the engine itself flattens an item, so that reading the package and
// flattening it again gives the same keys. Block and script ids that the author leaves out are derived
// from the item id and the block's path, so rebuilding a project keeps them stable.

#include "engine/core/Value.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace korvanix::tolvpack {

class AttributeFlattener {
public:
    // Resolves a "$link" or "script" path to the target item id; throws SourceError when there is none.
    using LinkResolver = std::function<std::string(std::string_view path)>;

    AttributeFlattener(std::string itemId, std::string sourceName, LinkResolver resolve);

    // Flattens the fields of `fields` (an object) at item level into `attributes`, appending links.
    // `where` names the object in messages (e.g. "attributes").
    void flattenFields(const Value& fields, const std::string& where, Object& attributes, Array& links);

private:
    void flattenField(const std::string& path, const Value& value, const std::string& where, Object& attributes,
                      Array& links);
    void flattenBlocks(const std::string& path, const Value& blocks, const std::string& where, bool tree,
                       Object& attributes, Array& links);
    void flattenScripts(const std::string& blockPath, const Value& scripts, const std::string& where,
                        Object& attributes, Array& links);
    std::string blockId(const Value& explicitId, const std::string& path, const std::string& where);
    [[noreturn]] void fail(const std::string& where, const std::string& what) const;

    std::string mItemId;
    std::string mSourceName;
    LinkResolver mResolve;
    std::set<std::string> mBlockIds;
};

// Twelve lowercase hexadecimal characters derived from `seed`.
std::string derivedBlockId(std::string_view seed);

} // namespace korvanix::tolvpack
