/*
 * Adds to the registry a factory that builds a VariableSetItem from each prepared "VariableSet"
 * item, its engine and LOD mode.
 */
#include "engine/variables/VariableItemKinds.h"

#include "engine/variables/VariableSetItem.h"

namespace korvanix::variables {

void registerVariableItemKinds(ItemTypeRegistry& registry) {
    registry.add("VariableSet", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<VariableSetItem>(std::move(item), engine, lodMode);
    });
}

} // namespace korvanix::variables
