/*
 * Registers the "sgmesh" bridge functions. Each finds a mesh scene object from the handle id and
 * forwards the clip name and payload to its MeshAnimations. Controls are built by one generic
 * helper that warns when the object has no animations. Queries go through a member-function
 * pointer and answer nothing silently in that case. They also turn an unknown clip's empty
 * optional into nothing.
 */
#include "engine/script/RtSgMesh.h"

#include "engine/core/Logger.h"
#include "engine/scene/SgMesh.h"

namespace korvanix::script {

namespace {

std::shared_ptr<scene::SgMesh> meshObject(ScriptRuntime& runtime, const Value& payload) {
    const Value& id = payload.get("obj");
    if (!id.isNumber()) return nullptr;
    // The cast yields null for scene objects that are not meshes, so those objects answer nothing.
    return std::dynamic_pointer_cast<scene::SgMesh>(runtime.getObjectAs<scene::SgItem>(id.asInt(), "sceneobject"));
}

// The clip name as scripts wrote it (a number or another value names no clip, but shows in the warning).
std::string clipName(const Value& payload) {
    const Value& name = payload.get("name");
    if (name.isString()) return name.asString();
    // A numeric name is turned into text with numberToString, and any other non-string becomes its
    // JSON text.
    if (name.isNumber()) return numberToString(name.asNumber());
    if (name.isUndefined()) return "undefined";
    return name.toJson();
}

Value optionalNumber(const std::optional<double>& value) { return value ? Value(*value) : Value(); }

} // namespace

void registerMeshLibrary(ScriptRuntime& runtime) {
    ScriptRuntime* rt = &runtime;
    // Runs `fn` with the object's animations and the clip name; a mesh object without a model yet has none, and
    // any control on it warns as for a clip it does not have.
    auto control = [rt](const char* operation, auto fn) {
        rt->addFunction("sgmesh", operation, [rt, fn](const BridgeCall& call) -> BridgeResult {
            auto object = meshObject(*rt, call.payload);
            if (!object) return {};
            const std::string name = clipName(call.payload);
            MeshAnimations* animations = object->animations();
            if (!animations) {
                logWarn("Could not find animation: {}", name);
                return {};
            }
            // Every control receives the whole payload, but only the weight, time-scale and time
            // setters read extra keys from it.
            fn(*animations, name, call.payload);
            return {};
        });
    };
    control("playAnimation", [](MeshAnimations& a, const std::string& name, const Value&) { a.playAnimation(name); });
    control("stopAnimation", [](MeshAnimations& a, const std::string& name, const Value&) { a.stopAnimation(name); });
    control("clampAnimation", [](MeshAnimations& a, const std::string& name, const Value&) { a.clampAnimation(name); });
    control("unclampAnimation",
            [](MeshAnimations& a, const std::string& name, const Value&) { a.unclampAnimation(name); });
    control("setAnimationWeight", [](MeshAnimations& a, const std::string& name, const Value& p) {
        // target, duration and startValue are passed as raw script values without conversion, so
        // MeshAnimations alone decides how missing or odd ones are treated.
        a.setAnimationWeight(name, p.get("target"), p.get("duration"), p.get("startValue"));
    });
    control("setAnimationTimeScale", [](MeshAnimations& a, const std::string& name, const Value& p) {
        a.setAnimationTimeScale(name, p.get("target"), p.get("duration"), p.get("startValue"));
    });
    control("setAnimationTime", [](MeshAnimations& a, const std::string& name, const Value& p) {
        a.setAnimationTime(name, p.get("time"));
    });

    // Each getter is a const member of MeshAnimations taking the clip name. The object is resolved
    // on every call, so a non-mesh handle, or a mesh without animations, answers nothing and logs
    // no warning.
    auto query = [rt](const char* operation, std::optional<double> (MeshAnimations::*getter)(const std::string&) const) {
        rt->addFunction("sgmesh", operation, [rt, getter](const BridgeCall& call) -> BridgeResult {
            auto object = meshObject(*rt, call.payload);
            if (!object || !object->animations()) return {};
            return optionalNumber((object->animations()->*getter)(clipName(call.payload)));
        });
    };
    query("getAnimationDuration", &MeshAnimations::getAnimationDuration);
    query("getAnimationWeight", &MeshAnimations::getAnimationWeight);
    query("getAnimationTimeScale", &MeshAnimations::getAnimationTimeScale);
}

} // namespace korvanix::script
