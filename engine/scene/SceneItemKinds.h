#pragma once
// Registers the runtime item kinds of this library ("Project", "Scene", "Prefab") with the loading manager's type
// registry. Call once at engine start (the registry is process-wide; registering again replaces the entries). The
// engine passed to their factories must implement SceneHost.

#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix::scene {

void registerSceneItemKinds(ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::scene
