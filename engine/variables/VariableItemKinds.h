#pragma once
// Registers the "VariableSet" item kind with the loading manager's type registry. Call once at engine start
// (registering again replaces the entry).

#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix::variables {

void registerVariableItemKinds(ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::variables
