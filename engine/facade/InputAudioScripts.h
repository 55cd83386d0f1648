#pragma once
// The engine side of the script modules "engine/pointer", "engine/controllers" and "engine/audio": the bridge
// functions "pointer.lock", "pointer.unlock", "pointer.isLocked", "controllers.getCount", "controllers.getList",
// "controllers.getInfo" and "audio.getAnalysis"; and of the scene object classes SgAudio and SgPositionalAudio:
// "sgaudio.play", "stop", "isPlaying", "setPlaybackRate", "getPlaybackRate", "getAudioCollectionEntry" and
// "setAudioCollectionEntry" on the object of a "sceneobject" handle. Each reaches its subsystem through a getter, so that the
// functions can be registered before the subsystems exist and answer "nothing there" (no lock, no gamepads, an
// empty analysis) without them. Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>

namespace korvanix {

class AudioSystem;
class Controllers;

struct InputAudioScriptServices {
    // Forced lock while playing (the renderer logs a refusal); release; whether the pointer is locked.
    std::function<void()> lockPointer;
    std::function<void()> unlockPointer;
    std::function<bool()> isPointerLocked;
    std::function<Controllers*()> controllers;
    std::function<AudioSystem*()> audio;
};

void addInputAudioScriptLibraries(script::ScriptRuntime& runtime, InputAudioScriptServices services);

} // namespace korvanix
