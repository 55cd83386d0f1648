#pragma once
// Registers the sound item kinds with the loading manager's registry: "Audio" (AudioItem) and "AudioCollection"
// (AudioCollectionItem). Idempotent. Main thread.

#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix::sound {

void registerSoundItemKinds(ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::sound
