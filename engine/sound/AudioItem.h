#pragma once
// The runtime form of Audio items: the item's sound file (MP3, Ogg Vorbis or WAV, recognised by content) decoded on
// the decoders' worker pool into an audio buffer, `sound`. The item is ready for use once it has its sound.
//
// Bad input (a file that is no sound, or one cut short) logs one error naming the item, leaves it without sound
// (objects using it stay silent) and sets the state Error, which the loading manager counts as settled, so start-up
// never waits for it. An item without a file finishes without sound.
//
// Main thread only; the decoding runs on ItemEngine::workerPool() (on the main thread when there is none).

#include "engine/audio/AudioBuffer.h"
#include "engine/content/Item.h"

#include <string>

namespace korvanix::sound {

class AudioItem : public Item {
public:
    AudioItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode = {});
    ~AudioItem() override;

    std::string getType() const override { return "Audio"; }
    Promise<void> create(const Value& options) override;
    void destroy() override;
    bool isReadyForUse() const override { return mSound != nullptr; }

    // The decoded sound; null before decoding finished, after a failure or for an item without a file.
    const AudioBufferPtr& sound() const { return mSound; }
    // The message of the failed decode, empty when none failed.
    const std::string& error() const { return mError; }

private:
    void fail(const std::string& reason);

    AudioBufferPtr mSound;
    std::string mError;
    uint64_t mGeneration = 0;
};

// The decoded sound of an Audio item, or null for anything else.
AudioBufferPtr soundOf(const std::shared_ptr<Item>& item);

} // namespace korvanix::sound
