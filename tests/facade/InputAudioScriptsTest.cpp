/*
 * These tests run Lua against the script modules engine/pointer, engine/controllers and
 * engine/audio, which addInputAudioScriptLibraries adds to a script runtime. The first fixture
 * fills the service callbacks with lambdas over its own lock flag, Controllers pointer and
 * AudioSystem, and registers them before the base SetUp. Pointer events enter through pushEvent, a
 * gamepad comes from an SDL virtual joystick, and the audio analysis reads a sine tone played by
 * game-time updates. A second fixture loads a scene with Audio and PositionalAudio objects and
 * hands them to Lua as handles through a bridge function named test.objects.
 */
#include "engine/facade/InputAudioScripts.h"

#include "engine/audio/AudioSystem.h"
#include "engine/core/EventEmitter.h"
#include "engine/input/Controllers.h"
#include "tests/script/ScriptFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvanix {
namespace {

using script::testing::ScriptFixture;

// The three modules on a script engine whose bridge reaches stand-ins for the renderer's pointer lock, a real
// Controllers and a real audio system rendering by game time.
class InputAudioScripts : public ScriptFixture {
protected:
    // Each callback reads a member when it is called, not when it is registered. A Controllers
    // object created later in a test body is therefore seen by scripts without registering again.
    void SetUp() override {
        InputAudioScriptServices services;
        services.lockPointer = [this] { locked = true; };
        services.unlockPointer = [this] { locked = false; };
        services.isPointerLocked = [this] { return locked; };
        // Returns null until a test creates `controllers`, which the module treats as nothing
        // connected.
        services.controllers = [this] { return controllers.get(); };
        services.audio = [this] { return &audio; };
        addInputAudioScriptLibraries(engine.runtime(), std::move(services));
        // The modules' state starts with the state (the hook "__init"), as at every playback start.
        ScriptFixture::SetUp();
    }

    bool locked = false;
    std::unique_ptr<Controllers> controllers;
    EventEmitter audioBus;
    // Members are built in declaration order, so `audioBus` exists before `audio` is constructed
    // with it.
    AudioSystem audio{audioBus};
};

TEST_F(InputAudioScripts, PointerStateFollowsTheEventsAndTheLockTheRenderer) {
    EXPECT_EQ(run("local P = require('engine/pointer'); return {P.isButtonPressed(1), P.getState().x, P.isLocked()}"),
              Value(Array{Value(false), Value(0), Value(false)}));
    // Buttons 0 and 2 go down at (5, 6), the pointer moves to (10, 20), then button 0 comes up. So
    // only button 2 stays pressed and the position is (10, 20).
    engine.pushEvent(Value::object({{"type", "pointerdown"}, {"x", 5}, {"y", 6}, {"button", 0}}));
    engine.pushEvent(Value::object({{"type", "pointerdown"}, {"x", 5}, {"y", 6}, {"button", 2}}));
    engine.pushEvent(Value::object({{"type", "pointermove"}, {"x", 10}, {"y", 20}}));
    engine.pushEvent(Value::object({{"type", "pointerup"}, {"x", 10}, {"y", 20}, {"button", 0}}));
    EXPECT_EQ(run(R"(
        local P = require('engine/pointer')
        local p = P.getPosition()
        return {P.isButtonPressed(0), P.isButtonPressed(2), P.isButtonPressed(1), p.x, p.y, P.getState().y}
    )"),
              Value(Array{Value(false), Value(true), Value(false), Value(10), Value(20), Value(20)}));

    // P.lock goes through services.lockPointer, which sets `locked`, and isLocked reads it back
    // through isPointerLocked.
    EXPECT_EQ(run("local P = require('engine/pointer'); P.lock(); return P.isLocked()"), Value(true));
    EXPECT_TRUE(locked);
    EXPECT_EQ(run("local P = require('engine/pointer'); P.unlock(); return P.isLocked()"), Value(false));

    // A new state starts from nothing pressed.
    runUntilSettled(loop, engine.reset());
    // After engine.reset settles, button 2, still pressed before it, reads false.
    EXPECT_EQ(run("return require('engine/pointer').isButtonPressed(2)"), Value(false));
}

TEST_F(InputAudioScripts, ControllersAreListedAndDescribed) {
    EXPECT_EQ(run("local C = require('engine/controllers'); return {C.getCount(), #C.getList(), C.getInfo(0) == nil}"),
              Value(Array{Value(0), Value(0), Value(true)})) << "no gamepad service: nothing connected";

    // The hint turns off SDL's HIDAPI joystick driver before the game-controller subsystem starts.
    // SDL_InitSubSystem returns 0 on success.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    controllers = std::make_unique<Controllers>(Controllers::Hooks{});
    // Attaches a virtual game controller with as many axes and buttons as SDL's controller enums
    // and no hats. A negative result is an error.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Event event;
    while (SDL_PollEvent(&event)) controllers->handleEvent(event);
    controllers->update();

    // Lua tables are 1-based, so getList()[1] is the first listed index. getInfo(7) is an index
    // with no device, and getInfo("0") passes a string where a number is expected; both give nil.
    const Value info = run(R"(
        local C = require('engine/controllers')
        local pad = C.getInfo(C.getList()[1])
        return {count = C.getCount(), buttons = #pad.buttons, axes = #pad.axes, pressed = pad.buttons[1].pressed,
                value = pad.buttons[1].value, axis = pad.axes[1], mapping = pad.mapping, connected = pad.connected,
                named = type(pad.id) == "string", other = C.getInfo(7) == nil, text = C.getInfo("0") == nil}
    )");
    EXPECT_EQ(info.get("count"), Value(1));
    EXPECT_EQ(info.get("buttons"), Value(Controllers::kButtonCount));
    EXPECT_EQ(info.get("axes"), Value(Controllers::kAxisCount));
    EXPECT_EQ(info.get("pressed"), Value(false));
    EXPECT_EQ(info.get("value"), Value(0));
    EXPECT_TRUE(info.get("axis").isNumber());
    EXPECT_EQ(info.get("mapping"), Value("standard"));
    EXPECT_EQ(info.get("connected"), Value(true));
    EXPECT_EQ(info.get("named"), Value(true));
    EXPECT_EQ(info.get("other"), Value(true));
    EXPECT_EQ(info.get("text"), Value(true));

    // Teardown runs in reverse: Controllers goes first while the device still exists, then the
    // device is detached, its events drained and the subsystem shut down.
    controllers.reset();
    SDL_JoystickDetachVirtual(device);
    while (SDL_PollEvent(&event)) {
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(InputAudioScripts, AnalysisOfAOneKilohertzTonePeaksInItsBin) {
    // The output runs at 48000 Hz and its callback discards the rendered samples. Only the
    // analysis is read.
    audio.start(std::make_unique<BufferAudioOutput>(48000, [](const float*, int) {}));
    // 48000 mono frames at 48000 Hz is one second of sound.
    auto tone = AudioBuffer::make(48000, 1, 48000);
    // Sample i is 0.5·sin(2π·1000·i/48000). One period is 48 samples, for example i = 12 gives the
    // peak 0.5.
    for (size_t i = 0; i < tone->frames; ++i)
        tone->channels[0][i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    auto sound = audio.createSound(false);
    sound->setBuffer(tone);
    sound->play();
    // Twenty updates of 1000/60 ms advance about 333 ms of game time, well inside the one-second
    // tone.
    for (int frame = 0; frame < 20; ++frame) audio.update(1000.0 / 60.0);

    const Value bins = run("return require('engine/audio').getAnalysis()");
    ASSERT_TRUE(bins.isArray());
    ASSERT_EQ(bins.size(), 256u);
    size_t peak = 0;
    // Scans for the largest bin. A strict greater-than keeps the first bin on ties.
    for (size_t i = 0; i < bins.size(); ++i)
        if (bins.at(i).asNumber() > bins.at(peak).asNumber()) peak = i;
    // 1000 Hz / (48000 Hz / 512) = 10.7: bin 11 (Lua's 12th value).
    EXPECT_EQ(peak, 11u);
    EXPECT_GT(bins.at(peak).asNumber(), 200);
    // Bin 100 lies near 100 × 93.75 = 9375 Hz, far from the tone, so it must stay low.
    EXPECT_LT(bins.at(100).asNumber(), 50);
}

} // namespace
} // namespace korvanix

#include "engine/scene/PrefabItem.h"
#include "engine/sound/SgAudio.h"
#include "engine/scene/SceneGraph.h"
#include "tests/sound/SoundTestSupport.h"

namespace korvanix {
namespace {

// An "Audio" and an inactive "PositionalAudio" object playing a one-second WAV, reached from Lua through their
// handles as scene object classes.
class AudioObjectScripts : public ScriptFixture {
protected:
    // Installs the sound object classes on `sounds.audio`. TearDown uninstalls them, so each test
    // starts fresh.
    void SetUp() override {
        sound::installSoundObjects(sounds.audio);
        Object scene;
        // Block 0 is an Audio object and block 1 a PositionalAudio made inactive. Both AudioItem
        // fields link to the audio record "a", whose file is a one-second constant WAV.
        korvanix::testing::putBlock(scene, "Scenegraph[0]", "Audio", "aaaaaaaaaaaa");
        korvanix::testing::putBlock(scene, "Scenegraph[1]", "PositionalAudio", "pppppppppppp");
        scene.set("Scenegraph[1]->Active", false);
        records = std::make_unique<korvanix::testing::RecordSet>(std::vector<Value>{
            korvanix::testing::modelRecord("s", "Main", "Scene", scene,
                                           {korvanix::testing::modelLink("a", "Scenegraph[0]->AudioItem"),
                                            korvanix::testing::modelLink("a", "Scenegraph[1]->AudioItem")}),
            sound::testing::audioRecord("a", "hum")});
        sounds.files["a"] = sound::testing::constantWav(1.0);
        // waitUntilFinished makes the load finish before `run` returns its item, and `settle` then
        // drains remaining work. A null or non-PrefabItem result fails the ASSERT.
        auto loading = sounds.loading.loadAs("test", records->get("s"), {"Scene"},
                                             Value::object({{"waitUntilFinished", true}}));
        item = std::dynamic_pointer_cast<scene::PrefabItem>(sounds.run(loading));
        sounds.settle();
        ASSERT_TRUE(item);
        plain = std::dynamic_pointer_cast<sound::SgAudio>(item->getSceneGraph()->findItemById("aaaaaaaaaaaa"));
        positional = std::dynamic_pointer_cast<sound::SgAudio>(item->getSceneGraph()->findItemById("pppppppppppp"));
        ASSERT_TRUE(plain && positional);

        // Registered with empty services: these tests use only the scene-object side of the audio
        // module.
        addInputAudioScriptLibraries(engine.runtime(), {});
        ScriptFixture::SetUp();
        // The bridge function answers "test.objects" with two handles, one of class sgaudio and
        // one of class sgpositionalaudio. Both are registered as sceneobject and keyed by their
        // scene ids.
        engine.runtime().addFunction("test", "objects", [this](const script::BridgeCall&) {
            Value list = Value::array();
            list.push(engine.runtime().makeObjectHandle(plain, "sgaudio", "sceneobject", plain->getId()));
            list.push(engine.runtime().makeObjectHandle(positional, "sgpositionalaudio", "sceneobject",
                                                        positional->getId()));
            return script::BridgeResult(std::move(list));
        });
    }
    void TearDown() override { sound::uninstallSoundObjects(sounds.audio); }

    // Runs `body` with `plain` and `positional` bound to the two objects.
    Value withObjects(const std::string& body) {
        // Each call builds new Lua handles over the same C++ objects, so effects of one
        // `withObjects` call are seen by the next.
        return run("local handle = require('engine/handle')\n"
                   "local list = require('engine/_internal').sendMessage('test.objects', {})\n"
                   "local plain, positional = handle.createObject(list[1]), handle.createObject(list[2])\n" +
                   body);
    }

    sound::testing::SoundTestEngine sounds;
    std::unique_ptr<korvanix::testing::RecordSet> records;
    std::shared_ptr<scene::PrefabItem> item;
    std::shared_ptr<sound::SgAudio> plain;
    std::shared_ptr<sound::SgAudio> positional;
};

TEST_F(AudioObjectScripts, ScriptsPlayStopAndSetTheRate) {
    EXPECT_EQ(withObjects("return {plain._isSgAudio, positional._isSgPositionalAudio, plain:isPlaying()}"),
              Value(Array{Value(true), Value(true), Value(false)}));
    EXPECT_EQ(withObjects("plain:play(); positional:play(true); return {plain:isPlaying(), positional:isPlaying()}"),
              Value(Array{Value(true), Value(true)}))
        << "an inactive PositionalAudio plays for scripts";
    EXPECT_TRUE(plain->isSoundPlaying());
    EXPECT_EQ(withObjects("plain:setPlaybackRate(0.5); return plain:getPlaybackRate()"), Value(0.5));
    // A non-numeric rate is ignored, and the earlier 0.5 remains.
    EXPECT_EQ(withObjects("plain:setPlaybackRate('fast'); return plain:getPlaybackRate()"), Value(0.5));
    EXPECT_EQ(withObjects("plain:stop(); return plain:isPlaying()"), Value(false));
    EXPECT_FALSE(plain->isSoundPlaying());
    EXPECT_EQ(withObjects("return plain:getAudioCollectionEntry()"), Value(""));

    // Once the object is deactivated, Audio ignores play; a handle of a gone object answers nothing.
    plain->setFieldValue("Active", false);
    sounds.settle();
    EXPECT_EQ(withObjects("plain:play(true); return plain:isPlaying()"), Value(false));
    // Object id 99999 is not a known object id, so isPlaying answers false.
    EXPECT_EQ(run("return require('engine/_internal').sendMessage('sgaudio.isPlaying', {obj = 99999})"), Value(false));
}

} // namespace
} // namespace korvanix
