/*
 * Registers factories for "Mesh" and "Points" that build a MeshItem or a PointsItem, passing the
 * prepared item, the engine and the LOD mode through.
 */
#include "engine/models/ModelItemKinds.h"

#include "engine/models/MeshItem.h"

namespace korvanix::models {

void registerModelItemKinds(ItemTypeRegistry& registry) {
    registry.add("Mesh", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<MeshItem>(std::move(item), engine, lodMode);
    });
    registry.add("Points", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<PointsItem>(std::move(item), engine, lodMode);
    });
}

} // namespace korvanix::models
