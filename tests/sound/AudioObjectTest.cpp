/*
 * Tests the scene-graph audio objects end to end. AudioScene builds a scene record with Audio,
 * PositionalAudio and AudioListener blocks, loads it as a prefab and adds its graph to the main
 * collection. The tests then drive play, stop, pause, field changes and listener moves, and read
 * the stereo samples the audio system renders. Most scenes use a constant 0.5 file, so a rendered
 * sample is the product of the gains along its path. A ramp file is used where the playhead
 * position matters.
 */
#include "engine/scene/PrefabItem.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/sound/AudioCollectionItem.h"
#include "engine/sound/SgAudio.h"
#include "tests/sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvanix;
using namespace korvanix::sound;
using namespace korvanix::sound::testing;
using korvanix::testing::modelLink;
using korvanix::testing::modelRecord;
using korvanix::testing::putBlock;
using korvanix::testing::RecordSet;

namespace {

const float kCentre = std::sqrt(0.5f); // the equal-power gain of a centred mono sound on each side

// Builds a Transform value: a position, a rotation about Y as a quaternion whose half angle is yaw
// × π / 360, and unit scale. For yaw 180 the half angle is π/2, so y = 1 and w ≈ 0.
Value transformAt(double x, double y, double z, double yawDegrees = 0) {
    const double half = yawDegrees * std::numbers::pi / 360.0;
    return Value::object({{"position", Value::object({{"x", x}, {"y", y}, {"z", z}})},
                          {"rotation", Value::object({{"x", 0}, {"y", std::sin(half)}, {"z", 0}, {"w", std::cos(half)}})},
                          {"scale", Value::object({{"x", 1}, {"y", 1}, {"z", 1}})}});
}

// A scene whose blocks are given as (type, id, fields) with the Audio item "a" linked from each audio block, and
// the collection "c" from blocks whose SourceType is "Collection".
struct AudioScene {
    // One block: its scene type, its id, and the field values written under it.
    struct BlockSpec {
        std::string type;
        std::string id;
        Object fields;
    };

    // Sound object kinds are installed before the scene loads, so the audio blocks become SgAudio
    // objects, and the destructor uninstalls them. Each block sits at Scenegraph[i], with its
    // fields written as Scenegraph[i]->Name.
    explicit AudioScene(std::vector<BlockSpec> blocks, std::vector<uint8_t> file = constantWav(1.0)) {
        installSoundObjects(engine.audio);
        Object scene;
        Array links;
        for (size_t i = 0; i < blocks.size(); ++i) {
            const std::string at = "Scenegraph[" + std::to_string(i) + "]";
            putBlock(scene, at, blocks[i].type, blocks[i].id);
            for (const auto& [name, value] : blocks[i].fields) scene.set(at + "->" + name, value);
            if (blocks[i].type == "AudioListener") continue;
            const Value* source = blocks[i].fields.find("SourceType");
            // stringOr returns an empty string for a non-string SourceType, so only the exact
            // string Collection links to c and every other audio block links to a.
            const bool collection = source && source->stringOr("") == "Collection";
            links.push_back(collection ? modelLink("c", at + "->AudioCollectionItem") : modelLink("a", at + "->AudioItem"));
        }
        Object collection;
        collection.set("AudioItems[0]->Name", "Hum");
        collection.set("AudioItems[1]->Name", "");
        // The records are the scene s, audio a (hum) with the given file, audio b (ramp) with a 1
        // s ramp, and the collection c, whose entry Hum links a and whose unnamed entry links b.
        std::vector<Value> list = {modelRecord("s", "Main", "Scene", scene, links), audioRecord("a", "hum"),
                                   audioRecord("b", "ramp"),
                                   modelRecord("c", "Sounds", "Audio Collection", collection,
                                               {modelLink("a", "AudioItems[0]->Audio"),
                                                modelLink("b", "AudioItems[1]->Audio")})};
        records = std::make_unique<RecordSet>(std::move(list));
        engine.files["a"] = std::move(file);
        engine.files["b"] = rampWav(1.0);
        // The scene loads with waitUntilFinished, and settling lets the pool's decodes arrive. The
        // graph joins the main collection only if a prefab came back.
        auto loading = engine.loading.loadAs("test", records->get("s"), {"Scene"},
                                             Value::object({{"waitUntilFinished", true}}));
        item = std::dynamic_pointer_cast<scene::PrefabItem>(engine.run(loading));
        engine.settle();
        if (item) engine.services.mainCollection().add(item->getSceneGraph(), item);
    }
    ~AudioScene() { uninstallSoundObjects(engine.audio); }

    template <class T = SgAudio>
    std::shared_ptr<T> object(const std::string& id) {
        // Searches by block id in the prefab's graph; the result is null if nothing is found or
        // the object is not a T.
        auto found = item->getSceneGraph()->findItemById(id);
        return std::dynamic_pointer_cast<T>(found);
    }
    void play() {
        engine.services.setPlaying(true);
        engine.services.mainCollection().play();
    }
    void stop() {
        engine.services.setPlaying(false);
        engine.services.mainCollection().stop();
    }
    // The last rendered frame's left and right after `ms` of play.
    std::pair<float, float> level(double ms = 20) {
        // The samples are interleaved stereo, so the last two floats are the last frame. Fewer
        // than two means nothing was rendered, and -1 matches no level the tests expect.
        auto frames = engine.render(ms);
        if (frames.size() < 2) return {-1.0f, -1.0f};
        return {frames[frames.size() - 2], frames.back()};
    }

    LogCapture log;
    SoundTestEngine engine;
    std::unique_ptr<RecordSet> records;
    std::shared_ptr<scene::PrefabItem> item;
};

// Builds an Object from a braced list, for the fields of the block specs.
Object fields(std::initializer_list<Object::Entry> list) {
    Object o;
    for (const auto& [k, v] : list) o.set(k, v);
    return o;
}

TEST(AudioObject, AutoplayStartsWithPlayAndStopsWithStop) {
    AudioScene s({{"Audio", "auto", fields({{"Autoplay", true}, {"Volume", 0.5}})},
                  {"Audio", "manual", fields({{"Volume", 0.5}})}});
    ASSERT_TRUE(s.item);
    auto autoplay = s.object("auto");
    auto manual = s.object("manual");
    ASSERT_TRUE(autoplay && manual);
    ASSERT_TRUE(autoplay->sound() && autoplay->sound()->hasBuffer());
    EXPECT_FALSE(autoplay->isSoundPlaying()) << "nothing plays before play starts";

    s.play();
    EXPECT_TRUE(autoplay->isSoundPlaying());
    // Only the block with Autoplay starts on play; the other one stays silent until something
    // calls play on it.
    EXPECT_FALSE(manual->isSoundPlaying());
    auto [left, right] = s.level();
    // 0.5 (file) x 0.5 (volume), centred.
    EXPECT_NEAR(left, 0.25f * kCentre, 1e-3);
    // 0.25 × kCentre ≈ 0.25 × 0.7071 ≈ 0.177 on each side.
    EXPECT_NEAR(right, 0.25f * kCentre, 1e-3);

    s.stop();
    EXPECT_FALSE(autoplay->isSoundPlaying());
    // After stop the render is exactly zero, not merely quiet.
    EXPECT_EQ(s.level().first, 0.0f);
}

TEST(AudioObject, ScriptPlayForceAndTheActiveCheck) {
    AudioScene s({{"Audio", "plain", fields({})},
                  {"Audio", "off", fields({{"Active", false}})},
                  {"PositionalAudio", "posOff", fields({{"Active", false}})}});
    s.play();
    auto plain = s.object("plain");
    // play(false) starts a stopped sound. The flag only matters for a sound that is already
    // playing, as the next test shows.
    plain->play(false);
    EXPECT_TRUE(plain->isSoundPlaying());
    plain->stopSound();
    EXPECT_FALSE(plain->isSoundPlaying());

    auto off = s.object("off");
    off->play(true);
    EXPECT_FALSE(off->isSoundPlaying()) << "an inactive Audio object ignores play";
    auto posOff = s.object<SgPositionalAudio>("posOff");
    posOff->play(true);
    EXPECT_TRUE(posOff->isSoundPlaying()) << "PositionalAudio has no active check";
}

TEST(AudioObject, PlayTrueRestartsAndPlayFalseContinues) {
    // A ramp tells where the playhead is: its value is the position in the sound.
    AudioScene s({{"Audio", "r", fields({{"Panning", -1}})}}, rampWav(1.0));
    s.play();
    auto r = s.object("r");
    r->play(false);
    s.engine.render(500);
    r->play(false);
    // play(false) on a sound that is already playing carries on: 500 ms plus 10 ms more puts the
    // playhead near 0.51.
    EXPECT_NEAR(s.level(10).first, 0.51f, 0.01f);
    r->play(true);
    // play(true) restarts from 0, so after 10 ms the ramp reads about 0.01.
    EXPECT_NEAR(s.level(10).first, 0.01f, 0.01f);
}

TEST(AudioObject, PauseResumesOnlyWhatItPaused) {
    AudioScene s({{"Audio", "r", fields({{"Autoplay", true}, {"Panning", -1}})}, {"Audio", "idle", fields({})}},
                 rampWav(1.0));
    s.play();
    // 250 ms of autoplay moves the ramp to 0.25 before the pause.
    s.engine.render(250);
    s.engine.services.mainCollection().pause();
    EXPECT_FALSE(s.object("r")->isSoundPlaying());
    EXPECT_EQ(s.level(100).first, 0.0f);
    s.engine.services.mainCollection().resume();
    EXPECT_TRUE(s.object("r")->isSoundPlaying());
    EXPECT_FALSE(s.object("idle")->isSoundPlaying()) << "resume starts only sounds the pause stopped";
    // Paused time does not move the playhead: after 100 ms rendered while paused and then 10 ms
    // after resuming, the ramp reads 0.26, not 0.36.
    EXPECT_NEAR(s.level(10).first, 0.26f, 0.01f) << "resumed where it paused";
}

TEST(AudioObject, FieldsReachTheSoundAndChangesApplyAtOnce) {
    // LoopStart and LoopEnd are set but LoopSection is off, so the sound's loop section stays 0 to
    // 0.
    AudioScene s({{"Audio", "x", fields({{"Loop", true}, {"LoopSection", false}, {"LoopStart", 0.2}, {"LoopEnd", 0.4}})}});
    auto x = s.object("x");
    ASSERT_TRUE(x && x->sound());
    EXPECT_TRUE(x->sound()->params().loop);
    EXPECT_EQ(x->sound()->params().loopStart, 0.0) << "without LoopSection the whole sound loops";
    EXPECT_EQ(x->sound()->params().loopEnd, 0.0);

    struct Change {
        const char* field;
        Value value;
        std::function<double(const SoundParams&)> read;
        double expected;
    };
    // The changes are applied in order, and each is read back right after setFieldValue with no
    // render or settle in between, so every field must reach the sound's params at once. Turning
    // LoopSection on brings in the stored LoopEnd of 0.4. Loop is read as 1 or 0 because each
    // reader returns a double.
    const std::vector<Change> changes = {
        {"LoopSection", true, [](const SoundParams& p) { return p.loopEnd; }, 0.4},
        {"LoopStart", 0.3, [](const SoundParams& p) { return p.loopStart; }, 0.3},
        {"Volume", 0.25, [](const SoundParams& p) { return p.volume; }, 0.25},
        {"Panning", 0.5, [](const SoundParams& p) { return p.pan; }, 0.5},
        {"PlaybackRate", 0.0, [](const SoundParams& p) { return p.playbackRate; }, 0.0},
        {"Detune", 1200, [](const SoundParams& p) { return p.detune; }, 1200},
        {"Offset", 0.5, [](const SoundParams& p) { return p.offset; }, 0.5},
        {"Duration", 2, [](const SoundParams& p) { return p.duration; }, 2},
        {"Loop", false, [](const SoundParams& p) { return p.loop ? 1 : 0; }, 0},
    };
    for (const auto& c : changes) {
        x->setFieldValue(c.field, c.value);
        EXPECT_EQ(c.read(x->sound()->params()), c.expected) << c.field;
    }
    // Autoplay is stored on the sound itself rather than in its params.
    x->setFieldValue("Autoplay", true);
    EXPECT_TRUE(x->sound()->autoplay);
    x->setPlaybackRate(1.5);
    EXPECT_EQ(x->getPlaybackRate(), 1.5);
}

TEST(AudioObject, PositionalSoundFollowsItsObjectAndTheListener) {
    AudioScene s({{"PositionalAudio", "p",
                   fields({{"Autoplay", true}, {"Transform", transformAt(2, 0, 0)}, {"DistanceModel", "Linear"},
                           {"RefDistance", 1}, {"MaxDistance", 5}, {"RolloffFactor", 1}})},
                  {"AudioListener", "ear", fields({{"Gain", 0.5}})}});
    // Linear model with RefDistance 1, MaxDistance 5 and RolloffFactor 1, with the sound 2 units
    // along +X. The listener block's Gain of 0.5 has already become the audio system's gain by the
    // time the scene has loaded.
    auto p = s.object<SgPositionalAudio>("p");
    ASSERT_TRUE(p && p->sound());
    EXPECT_EQ(p->sound()->params().distanceModel, DistanceModel::Linear);
    EXPECT_EQ(p->sound()->params().position, glm::vec3(2, 0, 0));
    EXPECT_EQ(s.engine.audio.getGain(), 0.5);
    s.play();

    // To the right of a listener at the origin facing -Z: all on the right (the stereo panner's two centred
    // channels folded into one, sqrt 2). Linear: 1 - (2 - 1) / (5 - 1) = 0.75. The listener's gain: 0.5.
    const float heard = 0.5f * std::sqrt(2.0f) * 0.75f * 0.5f;
    auto [left, right] = s.level();
    EXPECT_NEAR(left, 0.0f, 1e-4);
    EXPECT_NEAR(right, heard, 2e-3);

    // The listener turns round (yaw 180): the sound is on its left now, the frame update places it.
    auto ear = s.engine.services.mainCollection().findItemByBlockId("ear");
    ASSERT_TRUE(ear);
    ear->node->setFieldValue("Transform", transformAt(0, 0, 0, 180));
    // The listener's new transform reaches the audio system through the collection's frame update.
    // The first render after it is discarded, and only the second is checked.
    s.engine.services.mainCollection().update(16);
    s.level();
    std::tie(left, right) = s.level();
    EXPECT_NEAR(left, heard, 2e-3);
    EXPECT_NEAR(right, 0.0f, 1e-4);

    // The object moves beyond the maximum distance: silent under the linear model.
    p->setFieldValue("Transform", transformAt(0, 0, -6));
    s.level();
    std::tie(left, right) = s.level();
    EXPECT_NEAR(left, 0.0f, 1e-4);
    EXPECT_NEAR(right, 0.0f, 1e-4);

    // Gain changes on the listener object reach the system.
    ear->node->setFieldValue("Gain", 1.0);
    // The system's gain is set at once, with no update or render in between.
    EXPECT_EQ(s.engine.audio.getGain(), 1.0);
}

TEST(AudioObject, DirectionalConeFromTheFields) {
    AudioScene s({{"PositionalAudio", "p",
                   fields({{"Direction", "Directional"}, {"ConeInnerAngle", 60}, {"ConeOuterAngle", 120},
                           {"ConeOuterGain", 0.1}, {"Transform", transformAt(0, 0, -3)}})}});
    auto p = s.object<SgPositionalAudio>("p");
    ASSERT_TRUE(p && p->sound());
    EXPECT_EQ(p->sound()->params().coneInnerAngle, 60);
    EXPECT_EQ(p->sound()->params().coneOuterAngle, 120);
    EXPECT_FLOAT_EQ(float(p->sound()->params().coneOuterGain), 0.1f);
    // Facing +Z (towards the listener at the origin): inside the cone. Inverse at 3: 1 / 3.
    s.play();
    p->play(false);
    auto [left, right] = s.level();
    // The sound is straight ahead, so each side carries 0.5 × 0.7071 / 3 ≈ 0.118, and the two
    // together make about 0.236.
    EXPECT_NEAR(left + right, 2 * 0.5f * kCentre / 3.0f, 2e-3);
    // Turned away: outside the outer cone.
    p->setFieldValue("Transform", transformAt(0, 0, -3, 180));
    s.level();
    std::tie(left, right) = s.level();
    // ConeOuterGain 0.1 multiplies the same path, so the sum is about 0.0236.
    EXPECT_NEAR(left + right, 2 * 0.5f * kCentre * 0.1f / 3.0f, 2e-3);

    // Omnidirectional rebuilds the object without a cone.
    p->setFieldValue("Direction", "Omnidirectional");
    // Changing Direction replaces the object, so the engine is settled and the object is fetched
    // again; p is not used after this. Without a cone, the inner angle reads 360.
    s.engine.settle();
    auto rebuilt = s.object<SgPositionalAudio>("p");
    ASSERT_TRUE(rebuilt->sound());
    EXPECT_EQ(rebuilt->sound()->params().coneInnerAngle, 360);
}

TEST(AudioObject, CollectionEntriesAreOfferedAndSelected) {
    // SourceType Collection links the block to c, and AudioCollectionEntry picks Hum, the entry
    // that links the constant file a.
    AudioScene s({{"Audio", "c", fields({{"SourceType", "Collection"}, {"AudioCollectionEntry", "Hum"}})}});
    auto c = s.object("c");
    ASSERT_TRUE(c && c->sound());
    auto options = c->getField("AudioCollectionEntry")->options();
    ASSERT_EQ(options.size(), 2u);
    // The options are the collection's entries: the named entry by its own name, and the unnamed
    // entry by its item's name, ramp.
    EXPECT_EQ(options.at(0).get("value").stringOr(""), "Hum");
    EXPECT_EQ(options.at(1).get("value").stringOr(""), "ramp");
    // The entry is 1 s of the constant file: 48000 frames, each 0.5.
    EXPECT_EQ(c->sound()->buffer()->frames, 48000u);
    EXPECT_NEAR(c->sound()->buffer()->channels[0][100], 0.5f, 1e-3);

    c->setAudioCollectionEntry("ramp");
    EXPECT_EQ(c->getAudioCollectionEntry(), "ramp");
    ASSERT_TRUE(c->sound()->hasBuffer());
    // In the 1 s ramp, frame 24000 holds 24000 / 48000 = 0.5.
    EXPECT_NEAR(c->sound()->buffer()->channels[0][24000], 0.5f, 1e-3) << "the ramp is attached";
    c->setAudioCollectionEntry("nothing");
    // A name that matches no entry leaves the sound without a buffer.
    EXPECT_FALSE(c->sound()->hasBuffer());
}

TEST(AudioObject, DestroyStopsAndUnloads) {
    AudioScene s({{"Audio", "x", fields({{"Autoplay", true}})}});
    s.play();
    auto x = s.object("x");
    // The sound is kept here so it can still be checked after its object is destroyed.
    auto sound = x->sound();
    ASSERT_TRUE(sound && sound->isPlaying());
    x->destroyAndRemove();
    EXPECT_FALSE(sound->isPlaying());
    // Destroying the object also releases its resources, and the next render is exactly zero.
    EXPECT_EQ(x->resourceCount(), 0u);
    EXPECT_EQ(s.level().first, 0.0f);
}

TEST(AudioObject, UnknownSourceTypeIsReportedAndSilent) {
    AudioScene s({{"Audio", "x", fields({{"SourceType", "Radio"}, {"Autoplay", true}})}});
    auto x = s.object("x");
    ASSERT_TRUE(x);
    (void)x->enumerateItemChildren();
    EXPECT_TRUE(s.log.contains("Unknown source type Radio"));
    s.play();
    // With no known source, play starts nothing even though Autoplay is set.
    EXPECT_FALSE(x->isSoundPlaying());
}

} // namespace
