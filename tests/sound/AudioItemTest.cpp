/*
 * Loads Audio and Audio Collection items through SoundTestEngine and checks the results. Each
 * record is loaded by type with the loading manager, and the loop is settled so that decodes
 * posted back by the worker pool finish. The item's sound, state and log are then checked. The
 * audio tests cover three formats, broken or empty files and a record with no file. The collection
 * tests cover how entries are named and looked up, and how an entry reloads when its link changes.
 */
#include "engine/sound/AudioCollectionItem.h"
#include "engine/sound/AudioItem.h"
#include "tests/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

using namespace korvanix;
using namespace korvanix::sound;
using namespace korvanix::sound::testing;
using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::RecordSet;

namespace {

// The outcome of one load: the item, which may be null, and its state as read after settling.
struct Loaded {
    std::shared_ptr<Item> item;
    ItemState state = ItemState::None;
};

// Runs the loading promise to its end and then settles the loop, because decoding runs on the pool
// and its result arrives as posted work. The state is read only after that, so it reflects the
// decode and not just the load.
Loaded loadAudio(SoundTestEngine& engine, RecordSet& records, const std::string& id,
                 const std::vector<std::string>& types = {"Audio"}) {
    auto loading = engine.loading.loadAs("test", records.get(id), types, Value::object());
    Loaded out;
    out.item = engine.run(loading);
    engine.settle();
    if (out.item) out.state = out.item->state();
    return out;
}

TEST(AudioItem, DecodesEachFormatOnThePool) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int rate;
        size_t frames; // 0: only more than none
    };
    // Frame counts follow from each file's length: 0.25 s at 48000 Hz is 12000 frames, half a
    // second at 22050 Hz is 11025, and four MP3 frames of 1152 each make 4608.
    const std::vector<Case> cases = {
        {"wav", constantWav(0.25), 48000, 12000},
        {"ogg", oggSine(22050), 22050, 11025},
        {"mp3", silentMp3(4), 44100, 4 * 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundTestEngine engine;
        RecordSet records({audioRecord("a", c.name)});
        engine.files["a"] = c.file;
        bool contentUpdated = false;
        // The listener is attached only for this load and detached before the assertions, so a
        // failed ASSERT cannot leave behind a listener that holds this iteration's local flag.
        auto handle = eventBus().on(events::ItemContentUpdated, makeListener([&] { contentUpdated = true; }));
        Loaded loaded = loadAudio(engine, records, "a");
        eventBus().off(events::ItemContentUpdated, handle);
        auto audio = std::dynamic_pointer_cast<AudioItem>(loaded.item);
        ASSERT_TRUE(audio);
        ASSERT_TRUE(audio->sound()) << audio->error();
        EXPECT_EQ(audio->sound()->sampleRate, c.rate);
        EXPECT_EQ(audio->sound()->frames, c.frames);
        EXPECT_EQ(loaded.state, ItemState::Finished);
        EXPECT_TRUE(audio->isReadyForUse());
        EXPECT_TRUE(contentUpdated);
    }
}

TEST(AudioItem, BadFilesLogOneErrorNamingTheItemAndSettleWithoutSound) {
    const auto wav = constantWav(0.1);
    const auto mp3 = silentMp3(6);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"text", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'}},
        {"truncated wav", std::vector<uint8_t>(wav.begin(), wav.end() - 100)},
        {"truncated mp3", std::vector<uint8_t>(mp3.begin(), mp3.end() - 100)},
        {"empty", {}},
    };
    // Each case gets a fresh log capture and engine, so the single error counted belongs to that
    // file alone, and the message names the item by its record name Thruster.
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        LogCapture log;
        SoundTestEngine engine;
        RecordSet records({audioRecord("a", "Thruster")});
        engine.files["a"] = file;
        Loaded loaded = loadAudio(engine, records, "a");
        auto audio = std::dynamic_pointer_cast<AudioItem>(loaded.item);
        ASSERT_TRUE(audio);
        EXPECT_FALSE(audio->sound());
        EXPECT_EQ(loaded.state, ItemState::Error);
        EXPECT_EQ(log.countAt(LogLevel::Error), 1u);
        EXPECT_TRUE(log.contains("Failed to load audio 'Thruster'"));
    }
}

TEST(AudioItem, AnItemWithoutAFileFinishesWithoutSound) {
    SoundTestEngine engine;
    // Built with modelRecord rather than audioRecord, so it has no filesize or hash, and no bytes
    // are served for a. The item still ends Finished, unlike the bad files above, which end in
    // Error.
    RecordSet records({modelRecord("a", "Nothing", "Audio", {})});
    Loaded loaded = loadAudio(engine, records, "a");
    auto audio = std::dynamic_pointer_cast<AudioItem>(loaded.item);
    ASSERT_TRUE(audio);
    EXPECT_FALSE(audio->sound());
    EXPECT_EQ(loaded.state, ItemState::Finished);
}

// A collection c with three entries: Engine linking a1, an unnamed entry linking a2, and Broken
// linking bad. Names and links are keyed by the entry's index in AudioItems.
Value collectionRecord() {
    Object attributes;
    attributes.set("AudioItems[0]->Name", "Engine");
    attributes.set("AudioItems[1]->Name", "");
    attributes.set("AudioItems[2]->Name", "Broken");
    return modelRecord("c", "Sounds", "Audio Collection", attributes,
                       {modelLink("a1", "AudioItems[0]->Audio"), modelLink("a2", "AudioItems[1]->Audio"),
                        modelLink("bad", "AudioItems[2]->Audio")});
}

TEST(AudioCollectionItem, LoadsItsEntriesAndNamesThem) {
    LogCapture log;
    SoundTestEngine engine;
    RecordSet records({collectionRecord(), audioRecord("a1", "engine_loop"), audioRecord("a2", "engine_loop"),
                       audioRecord("bad", "broken_file")});
    engine.files["a1"] = constantWav(0.1);
    engine.files["a2"] = constantWav(0.2);
    engine.files["bad"] = {'x', 'y', 'z'};
    Loaded loaded = loadAudio(engine, records, "c", {"AudioCollection"});
    auto collection = std::dynamic_pointer_cast<AudioCollectionItem>(loaded.item);
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->getState(), ItemState::Finished) << "a failed entry counts as settled";

    // A named entry is offered by its name, an unnamed one by its item's name; the failed one is not offered.
    const auto entries = collection->getDisplayEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, "Engine");
    EXPECT_EQ(entries[0].label, "Engine");
    EXPECT_EQ(entries[1].value, "engine_loop");
    // Each entry's frame count follows from its file: 0.1 s and 0.2 s at 48000 Hz give 4800 and
    // 9600.
    EXPECT_EQ(soundOf(entries[0].item)->frames, 4800u);
    EXPECT_EQ(soundOf(entries[1].item)->frames, 9600u);

    EXPECT_EQ(collection->getDisplayNameFromAudio(entries[1].item), "engine_loop");
    // Lookups work both ways: from display name to id to audio, and from instance id to audio. An
    // unknown name gives an empty result and an unknown instance id gives null.
    const auto id = collection->getIdFromDisplayName("Engine");
    ASSERT_TRUE(id);
    EXPECT_EQ(collection->getAudioFromId(*id), entries[0].item);
    EXPECT_EQ(collection->findAudioByInstanceId(entries[1].item->instanceId()), entries[1].item);
    EXPECT_FALSE(collection->getIdFromDisplayName("Nope"));
    EXPECT_EQ(collection->findAudioByInstanceId("nope"), nullptr);
    // The one error is the broken entry's failed decode, logged under its record name.
    EXPECT_EQ(log.countAt(LogLevel::Error), 1u);
    EXPECT_TRUE(log.contains("broken_file"));
}

TEST(AudioCollectionItem, ChangingAnEntrysAudioReloadsItAndAnnounces) {
    SoundTestEngine engine;
    RecordSet records({collectionRecord(), audioRecord("a1", "engine_loop"), audioRecord("a2", "engine_loop"),
                       audioRecord("bad", "broken_file"), audioRecord("new", "new_sound")});
    engine.files["a1"] = constantWav(0.1);
    engine.files["a2"] = constantWav(0.2);
    engine.files["bad"] = {'x'};
    engine.files["new"] = constantWav(0.3);
    LogCapture log;
    auto collection = std::dynamic_pointer_cast<AudioCollectionItem>(loadAudio(engine, records, "c", {"AudioCollection"}).item);
    ASSERT_TRUE(collection);
    int announced = 0;
    // Counting starts here, so the initial load adds nothing to the count.
    collection->on(events::ItemAudioCollectionUpdated, makeListener([&] { ++announced; }));

    // The broken entry now links a good file: it is loaded and offered under its name.
    const auto block = collection->getFieldList("AudioItems").at(2);
    auto field = block->getField("Audio");
    ASSERT_TRUE(field);
    // The link is changed silently, so the change is reported by hand through notify, with
    // datatype Link and the old id bad, the same path the repository's field events take. Settling
    // then lets the new file decode.
    field->setLinkItemSilently(records.get("new"), Value("new"));
    engine.notify(block->id(), "Audio", Value("new"), "Link", Value("bad"));
    engine.settle();
    // One announcement for the one changed entry. The entry now offers 0.3 s at 48000 Hz, which is
    // 14400 frames.
    EXPECT_EQ(announced, 1);
    const auto entries = collection->getDisplayEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].value, "Broken");
    EXPECT_EQ(soundOf(entries[2].item)->frames, 14400u);
}

} // namespace
