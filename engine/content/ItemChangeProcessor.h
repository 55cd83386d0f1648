#pragma once
// Writes an item's field instances back into a flat attribute map, user attribute map and links array:
// the inverse of ItemPreparator, used when an item is saved (and by round-trip checks).

#include "engine/content/PreparedItem.h"

namespace korvanix {

struct FlatItem {
    Object attributes;
    Object userAttributes;
    std::vector<ItemLink> links;

    Value linksValue(bool withItem = false) const;
};

struct FlattenOptions {
    // Hidden link fields (condition false) write no link.
    bool skipHiddenLinks = false;
};

class ItemChangeProcessor {
public:
    static FlatItem flatten(PreparedItem& item, const FlattenOptions& options = {});
    // Writes the result into the item's own `attributes`, `userAttributes` and `links`.
    static void apply(PreparedItem& item, const FlattenOptions& options = {});
};

} // namespace korvanix
