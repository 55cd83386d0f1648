#pragma once
// The base of items that own textures taken from linked image-like items (materials, shaders): it loads the
// linked items through the loading manager under its own id, keeps one texture per target property with
// its sampling settings (MappingSetup), swaps maps when links change, and can switch maps off for
// inspection. Main thread only.

#include "engine/content/Item.h"
#include "engine/content/MappingSetup.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace korvanix {

// Runtime items that can hand out a texture (images, compositions, videos) implement this.
class TextureSource {
public:
    virtual ~TextureSource() = default;
    virtual std::shared_ptr<ItemTexture> getTexture() = 0;
};

class ImageOwningItem : public Item {
public:
    ImageOwningItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~ImageOwningItem() override;

    using MapSetter = std::function<void(const std::shared_ptr<Item>&)>;
    // Loads `linked` as an image or composition (or video when allowed) under this item's id and calls
    // `setter` with the runtime item; an empty link calls it with nothing.
    Promise<void> setMapItem(PreparedItemPtr linked, MapSetter setter, Value options = Value(),
                             bool allowVideo = false);

    // Replaces the map of `property`: the previous runtime item is released; the new item's texture is
    // flagged for upload and stored; with a prefix a mapping setup is made over it, otherwise `wrap` (when
    // given) applies to both axes. Returns the texture now in place (null when none).
    std::shared_ptr<ItemTexture> setMap(const std::shared_ptr<Item>& runtime, const std::string& property,
                                        std::optional<TextureWrap> wrap = {}, const std::string& prefix = {});
    // Switches a map off while remembering it, and back on.
    void setMapActive(bool on, const std::string& property);
    // The texture in `property` (null when none or switched off).
    std::shared_ptr<ItemTexture> mapTexture(const std::string& property) const;
    std::shared_ptr<Item> mapItem(const std::string& property) const;

    // Creates prefix + "WrapS" "Repeat", "WrapT" "Repeat", "MagFilter" "Linear", "MinFilter" "Linear",
    // "Anisotropy" "1x" when missing.
    void setMappingSetupDefaults(const std::string& prefix);

    // Forwards every field change to the mapping setups.
    void updateEvent(const std::string& field, const Value& value, const std::string& type,
                     const Value& oldValue) override;
    void destroy() override;

private:
    struct MapSlot {
        std::shared_ptr<Item> item;
        std::shared_ptr<ItemTexture> texture;
        std::unique_ptr<MappingSetup> setup;
        bool active = true;
    };
    void release(MapSlot& slot);
    std::map<std::string, MapSlot> mMaps;
};

} // namespace korvanix
