/*
 * Keeps one map slot per target property, holding the runtime item, its texture, an optional
 * mapping setup and an on/off flag. setMapItem loads a linked item asynchronously through the
 * loading service under this item's id and hands the result to a setter. setMap stores a runtime
 * item in a slot, while release and destroy unload slot items through the same service.
 */
#include "engine/content/ImageOwningItem.h"

#include "engine/core/Logger.h"

namespace korvanix {

ImageOwningItem::ImageOwningItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

ImageOwningItem::~ImageOwningItem() = default;

// An empty link or a missing loading service reports null at once. A non-object options value is
// replaced, and renderToTexture is forced on over anything the caller passed.
Promise<void> ImageOwningItem::setMapItem(PreparedItemPtr linked, MapSetter setter, Value options, bool allowVideo) {
    if (!linked) {
        setter(nullptr);
        co_return;
    }
    ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr;
    if (!lm) {
        setter(nullptr);
        co_return;
    }
    std::vector<std::string> types = {"Image", "HDRImage", "Composition"};
    if (allowVideo) types.push_back("Video");
    if (!options.isObject()) options = Value::object();
    options["renderToTexture"] = true;
    // The weak reference is taken before suspending; if the item is gone once loading finishes,
    // the setter is not called.
    std::weak_ptr<Item> weak = weak_from_this();
    Promise<std::shared_ptr<Item>> loading = lm->loadAs(getId(), linked, std::move(types), std::move(options));
    std::shared_ptr<Item> runtime = co_await loading;
    if (weak.expired()) co_return; // destroyed while the map loaded
    setter(runtime);
}

void ImageOwningItem::release(MapSlot& slot) {
    if (slot.item) {
        if (ItemLoadingService* lm = engine() ? engine()->loadingService() : nullptr) lm->unload(getId(), slot.item);
    }
    // The slot is reset even when nothing could be unloaded, which also switches it back on.
    slot = MapSlot{};
}

std::shared_ptr<ItemTexture> ImageOwningItem::setMap(const std::shared_ptr<Item>& runtime, const std::string& property,
                                                     std::optional<TextureWrap> wrap, const std::string& prefix) {
    MapSlot& slot = mMaps[property];
    // Setting the same runtime item again keeps it loaded; a missing slot is created by the
    // lookup.
    if (slot.item && slot.item != runtime) release(slot);
    slot.item = runtime;
    auto* source = dynamic_cast<TextureSource*>(runtime.get());
    slot.texture = source ? source->getTexture() : nullptr;
    slot.setup.reset();
    slot.active = true;
    // A runtime item that is not a TextureSource still occupies the slot but yields no texture and
    // no setup.
    if (!slot.texture) return nullptr;
    slot.texture->needsUpdate = true;
    // A prefix takes precedence, so wrap is ignored when both are given.
    if (!prefix.empty()) {
        slot.setup = std::make_unique<MappingSetup>(prefix, *this, slot.texture);
    } else if (wrap) {
        slot.texture->sampling.wrapS = *wrap;
        slot.texture->sampling.wrapT = *wrap;
    }
    return slot.texture;
}

void ImageOwningItem::setMapActive(bool on, const std::string& property) {
    // An unknown property is ignored rather than creating a slot.
    auto it = mMaps.find(property);
    if (it != mMaps.end()) it->second.active = on;
}

std::shared_ptr<ItemTexture> ImageOwningItem::mapTexture(const std::string& property) const {
    auto it = mMaps.find(property);
    return it == mMaps.end() || !it->second.active ? nullptr : it->second.texture;
}

// Unlike mapTexture, the item is returned even while its map is switched off.
std::shared_ptr<Item> ImageOwningItem::mapItem(const std::string& property) const {
    auto it = mMaps.find(property);
    return it == mMaps.end() ? nullptr : it->second.item;
}

void ImageOwningItem::setMappingSetupDefaults(const std::string& prefix) {
    setFieldValueDefault(prefix + "WrapS", Value("Repeat"));
    setFieldValueDefault(prefix + "WrapT", Value("Repeat"));
    setFieldValueDefault(prefix + "MagFilter", Value("Linear"));
    setFieldValueDefault(prefix + "MinFilter", Value("Linear"));
    setFieldValueDefault(prefix + "Anisotropy", Value("1x"));
}

void ImageOwningItem::updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) {
    for (auto& [property, slot] : mMaps) {
        // Every change goes to every slot that has a setup, whatever its prefix.
        if (slot.setup) slot.setup->updateEvent(field, value);
    }
}

void ImageOwningItem::destroy() {
    for (auto& [property, slot] : mMaps) release(slot);
    mMaps.clear();
}

} // namespace korvanix
