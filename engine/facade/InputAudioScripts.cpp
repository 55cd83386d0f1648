/*
 * Registers the script bridge functions for pointer lock, gamepads, audio analysis and the audio
 * scene objects on a script runtime. The services are moved into one shared object that every
 * registered lambda captures, so the getters live as long as the functions that use them. Each
 * function asks its getter at call time and answers false, zero, an empty list or nothing when the
 * getter is unset or returns null. Sound functions resolve the "obj" handle anew on each call.
 */
#include "engine/facade/InputAudioScripts.h"

#include "engine/audio/AudioSystem.h"
#include "engine/input/Controllers.h"
#include "engine/sound/SgAudio.h"

#include <cmath>

namespace korvanix {

using script::BridgeCall;
using script::BridgeResult;

void addInputAudioScriptLibraries(script::ScriptRuntime& runtime, InputAudioScriptServices services) {
    // Shared ownership lets all the lambdas below capture one set of services instead of each
    // holding its own copy.
    auto shared = std::make_shared<InputAudioScriptServices>(std::move(services));

    runtime.addFunction("pointer", "lock", [shared](const BridgeCall&) {
        // An unset callback makes the call a no-op; calling an empty std::function would throw
        // std::bad_function_call.
        if (shared->lockPointer) shared->lockPointer();
        return BridgeResult();
    });
    runtime.addFunction("pointer", "unlock", [shared](const BridgeCall&) {
        if (shared->unlockPointer) shared->unlockPointer();
        return BridgeResult();
    });
    runtime.addFunction("pointer", "isLocked", [shared](const BridgeCall&) {
        // The && short-circuits, so an unset isPointerLocked answers false instead of being
        // called.
        return BridgeResult(Value(shared->isPointerLocked && shared->isPointerLocked()));
    });

    // Resolves the Controllers on every call, so functions registered before the controllers exist
    // see them as soon as the getter returns them.
    auto controllers = [shared]() -> Controllers* { return shared->controllers ? shared->controllers() : nullptr; };
    runtime.addFunction("controllers", "getCount", [controllers](const BridgeCall&) {
        Controllers* pads = controllers();
        // Without controllers the count is 0.
        return BridgeResult(Value(pads ? pads->getCount() : 0));
    });
    runtime.addFunction("controllers", "getList", [controllers](const BridgeCall&) {
        Value list = Value::array();
        // Gamepad indices are copied into a new script array; without controllers it stays empty.
        if (Controllers* pads = controllers())
            for (int index : pads->getList()) list.push(Value(index));
        return BridgeResult(std::move(list));
    });
    runtime.addFunction("controllers", "getInfo", [controllers](const BridgeCall& call) {
        Controllers* pads = controllers();
        const Value& id = call.payload.get("id");
        // Only whole numbers name a gamepad; anything else has none.
        if (!pads || !id.isNumber() || std::floor(id.asNumber()) != id.asNumber() || std::abs(id.asNumber()) > 1e9)
            return BridgeResult();
        // The checks above keep the int conversion in range: 2.0 passes as 2, while 3.5, 1e10,
        // infinity and NaN (whose floor never equals itself) are turned away.
        Value info = pads->getInfoValue(int(id.asNumber()));
        // An undefined info means no gamepad at that index and is answered as nothing.
        if (info.isUndefined()) return BridgeResult();
        return BridgeResult(std::move(info));
    });

    runtime.addFunction("audio", "getAnalysis", [shared](const BridgeCall&) {
        Value list = Value::array();
        // Without an audio getter or an audio system the answer is an empty list.
        if (AudioSystem* audio = shared->audio ? shared->audio() : nullptr) {
            // The system refills one array; the script gets its own copy as a list.
            for (std::uint8_t bin : audio->getAnalysis()) list.push(Value(int(bin)));
        }
        return BridgeResult(std::move(list));
    });

    // The methods of SgAudio and SgPositionalAudio: {obj: the object's handle id, ...}. A handle of another kind
    // of object, or of one that is gone, is ignored (nil).
    script::ScriptRuntime* rt = &runtime;
    // A non-number id gives null before any lookup; dynamic_pointer_cast gives null for a scene
    // object that is not an SgAudio.
    auto sound = [rt](const BridgeCall& call) -> std::shared_ptr<sound::SgAudio> {
        const Value& id = call.payload.get("obj");
        if (!id.isNumber()) return nullptr;
        return std::dynamic_pointer_cast<sound::SgAudio>(
            rt->getObjectAs<scene::SgItem>(int64_t(id.asNumber()), "sceneobject"));
    };
    runtime.addFunction("sgaudio", "play", [sound](const BridgeCall& call) {
        // The payload's "force" is passed as its truthiness.
        if (auto object = sound(call)) object->play(call.payload.get("force").truthy());
        return BridgeResult();
    });
    runtime.addFunction("sgaudio", "stop", [sound](const BridgeCall& call) {
        if (auto object = sound(call)) object->stopSound();
        return BridgeResult();
    });
    runtime.addFunction("sgaudio", "isPlaying", [sound](const BridgeCall& call) {
        auto object = sound(call);
        // An unresolved handle answers false.
        return BridgeResult(Value(object && object->isSoundPlaying()));
    });
    runtime.addFunction("sgaudio", "setPlaybackRate", [sound](const BridgeCall& call) {
        const Value& rate = call.payload.get("value");
        // Non-number, NaN and infinite rates are dropped, so the object never gets a non-finite
        // rate.
        if (auto object = sound(call); object && rate.isNumber() && std::isfinite(rate.asNumber()))
            object->setPlaybackRate(rate.asNumber());
        return BridgeResult();
    });
    runtime.addFunction("sgaudio", "getPlaybackRate", [sound](const BridgeCall& call) {
        auto object = sound(call);
        // An unresolved handle answers nothing rather than a default rate.
        return object ? BridgeResult(Value(object->getPlaybackRate())) : BridgeResult();
    });
    runtime.addFunction("sgaudio", "getAudioCollectionEntry", [sound](const BridgeCall& call) {
        auto object = sound(call);
        return object ? BridgeResult(Value(object->getAudioCollectionEntry())) : BridgeResult();
    });
    runtime.addFunction("sgaudio", "setAudioCollectionEntry", [sound](const BridgeCall& call) {
        // A missing or non-string name is passed as the empty string.
        if (auto object = sound(call)) object->setAudioCollectionEntry(call.payload.get("name").stringOr(""));
        return BridgeResult();
    });
}

} // namespace korvanix
