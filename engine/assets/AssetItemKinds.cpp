/*
 * Fills the item type registry with factories for the asset kinds, so the loader can turn a
 * prepared item with a given type name into its runtime object.
 */
#include "engine/assets/AssetItemKinds.h"

#include "engine/assets/CanvasTextureItem.h"
#include "engine/assets/ImageItem.h"
#include "engine/assets/MaterialItem.h"
#include "engine/assets/VideoItem.h"

namespace korvanix::assets {

void registerAssetItemKinds(ItemTypeRegistry& registry) {
    // One factory serves both "Image" and "HDRImage". Each factory moves the prepared item into a
    // new object, which gets the engine pointer and the LOD mode.
    auto image = [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<ImageItem>(std::move(item), engine, lodMode);
    };
    registry.add("Image", image);
    registry.add("HDRImage", image);
    registry.add("Video", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<VideoItem>(std::move(item), engine, lodMode);
    });
    registry.add("CanvasTexture", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<CanvasTextureItem>(std::move(item), engine, lodMode);
    });
    registry.add("Material", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<MaterialItem>(std::move(item), engine, lodMode);
    });
}

} // namespace korvanix::assets
