#pragma once
// Registers the model item kinds with the loading manager's registry: "Mesh" (MeshItem). Idempotent. Main thread.

#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix::models {

void registerModelItemKinds(ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::models
