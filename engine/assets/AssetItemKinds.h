#pragma once
// Registers the asset item kinds with the loading manager's registry: "Image" and "HDRImage" (ImageItem), "Video"
// (VideoItem),
// "Material" (MaterialItem), "CanvasTexture" (CanvasTextureItem). Idempotent. Main thread.

#include "engine/loading/ItemTypeRegistry.h"

namespace korvanix::assets {

void registerAssetItemKinds(ItemTypeRegistry& registry = ItemTypeRegistry::instance());

} // namespace korvanix::assets
