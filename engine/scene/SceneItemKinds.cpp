/*
 * Registers factories that build a ProjectItem, SceneItem or PrefabItem from a prepared item, its
 * engine and an optional LOD mode, keyed by the type names "Project", "Scene" and "Prefab".
 */
#include "engine/scene/SceneItemKinds.h"

#include "engine/scene/PrefabItem.h"
#include "engine/scene/ProjectItem.h"
#include "engine/scene/SceneItem.h"

namespace korvanix::scene {

void registerSceneItemKinds(ItemTypeRegistry& registry) {
    registry.add("Project", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<ProjectItem>(std::move(item), engine, lodMode);
    });
    registry.add("Scene", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<SceneItem>(std::move(item), engine, lodMode);
    });
    registry.add("Prefab", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<PrefabItem>(std::move(item), engine, lodMode);
    });
}

} // namespace korvanix::scene
