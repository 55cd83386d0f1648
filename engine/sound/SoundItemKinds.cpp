/*
 * Maps the "Audio" and "AudioCollection" type names in the given registry to factories that build
 * an AudioItem or AudioCollectionItem from each prepared item, engine and LOD mode.
 */
#include "engine/sound/SoundItemKinds.h"

#include "engine/sound/AudioCollectionItem.h"
#include "engine/sound/AudioItem.h"

namespace korvanix::sound {

void registerSoundItemKinds(ItemTypeRegistry& registry) {
    registry.add("Audio", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<AudioItem>(std::move(item), engine, lodMode);
    });
    registry.add("AudioCollection", [](PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode) {
        return std::make_shared<AudioCollectionItem>(std::move(item), engine, lodMode);
    });
}

} // namespace korvanix::sound
