/*
 * Decodes an Audio item's file off the main thread into an audio buffer and reports progress to
 * the loading manager. create() stamps a generation that destroy() bumps, so a decode finishing
 * after destroy or after a newer create is dropped. Failures go through fail(), which ends in
 * state Error.
 */
#include "engine/sound/AudioItem.h"

#include "engine/audio/AudioDecoder.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"

namespace korvanix::sound {

AudioItem::AudioItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode) {}

AudioItem::~AudioItem() = default;

AudioBufferPtr soundOf(const std::shared_ptr<Item>& item) {
    // Null and non-Audio items give null.
    auto* audio = dynamic_cast<AudioItem*>(item.get());
    return audio ? audio->sound() : nullptr;
}

Promise<void> AudioItem::create(const Value&) {
    auto self = std::static_pointer_cast<AudioItem>(shared_from_this());
    std::weak_ptr<AudioItem> weak = self;
    const uint64_t generation = ++mGeneration;
    setState(ItemState::Created);
    PreloadOptions preload;
    preload.returnObjectUrlAlso = true;
    auto file = preloadAndReturnUrl({}, preload);
    // No file: the item is ready at once, without sound.
    if (!file) {
        // Nothing to decode: the item is done, without sound.
        loadingManagerReady();
        co_return;
    }
    loadingManagerImport(file->objectUrl.empty() ? file->url : file->objectUrl);
    std::optional<Blob> blob = ObjectUrlRegistry::instance().resolve(file->objectUrl);
    if (!blob) {
        fail("the file's bytes are not available");
        co_return;
    }
    // The lambda owns a copy of the blob, so the worker touches nothing of the item.
    std::function<DecodedAudio()> decode = [bytes = *blob] { return decodeAudio(bytes.bytes()); };
    DecodedAudio decoded;
    try {
        WorkerPool* pool = engine() ? engine()->workerPool() : nullptr;
        auto running = runOnPoolOrHere<DecodedAudio>(pool, std::move(decode));
        decoded = co_await running;
    } catch (const std::exception& e) {
        // A thrown decode becomes a result without buffer, handled as a failure below.
        decoded = DecodedAudio{nullptr, e.what()};
    }
    auto alive = weak.lock();
    if (!alive || generation != mGeneration || state() == ItemState::Destroyed) co_return;
    if (!decoded.buffer) {
        fail(decoded.error);
        co_return;
    }
    mSound = std::move(decoded.buffer);
    mError.clear();
    // The sound is set before the state becomes Alive and before the events, so their listeners,
    // such as SgAudio reattaching, find it.
    loadingManagerProgress(LoadingState::DONE);
    auto asItem = std::static_pointer_cast<Item>(self);
    setState(ItemState::Alive);
    loadingManagerReady();
    eventBus().emitSync(events::ItemContentUpdated, EventArgs{std::any(asItem)});
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(asItem)});
}

void AudioItem::fail(const std::string& reason) {
    // Progress is still marked DONE, so the loading manager counts the item as settled.
    mError = reason;
    mSound.reset();
    logError("Failed to load audio '{}' ({}): {}", getName(), getId(), reason);
    loadingManagerProgress(LoadingState::DONE);
    setState(ItemState::Error);
}

void AudioItem::destroy() {
    // The bump discards any decode still running.
    ++mGeneration;
    mSound.reset();
    setState(ItemState::Destroyed);
}

} // namespace korvanix::sound
