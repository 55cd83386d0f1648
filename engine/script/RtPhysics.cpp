/*
 * Registers the script-facing "physics" functions on the runtime: single and batched raycasts and
 * convex sweeps, plus pause and resume. Each query asks the getter for a physics service and uses
 * it only when it is ready. Otherwise it answers at once with a miss result shaped like a real
 * one. Results from the service pass through a continuation that rethrows rejections and replaces
 * string object ids with script handles to those scene objects.
 */
#include "engine/script/RtPhysics.h"

#include "engine/physics/Physics.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgItem.h"
#include "engine/script/SceneObjectLibrary.h"

#include <cmath>
#include <stdexcept>

namespace korvanix::script {

namespace {

// Missing, non-numeric or non-finite components read as 0, so a malformed point falls back to the
// origin on that axis instead of raising an error.
physics::Vec3 vec(const Value& record) {
    auto component = [&](const char* key) {
        const Value& v = record.get(key);
        return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : 0.0;
    };
    return physics::Vec3{component("x"), component("y"), component("z")};
}

// The points of a float buffer, three floats each.
std::vector<physics::Vec3> points(std::span<const BufferView> buffers, size_t index) {
    // In the batched calls, buffer 0 holds the starts and buffer 1 the ends. Trailing floats that
    // do not complete a point are ignored: 7 floats give 2 points.
    if (index >= buffers.size() || buffers[index].kind != BufferView::Kind::Floats)
        throw std::invalid_argument("the points must come in float buffers");
    const auto floats = buffers[index].floats;
    std::vector<physics::Vec3> out;
    out.reserve(floats.size() / 3);
    for (size_t i = 0; i + 2 < floats.size(); i += 3) out.push_back({floats[i], floats[i + 1], floats[i + 2]});
    return out;
}

// Filter names: a list of layer names, or null for every layer.
Value layerNames(const Value& payload) {
    const Value& names = payload.get("filterLayers");
    // A non-array value, such as a single name string, is treated the same as no filter.
    return names.isArray() ? names : Value(nullptr);
}

// Every record with a string `object` (at any depth) gets the object's handle in its place.
Value withObjects(Value result, ScriptRuntime& runtime, scene::SceneServices& scenes) {
    // Arrays are walked element by element. For an object, only its own "object" key is replaced;
    // its other fields are not descended into.
    if (result.isArray()) {
        for (Value& item : result.asArray()) item = withObjects(std::move(item), runtime, scenes);
    } else if (result.isObject()) {
        const Value& id = result.get("object");
        // The id is looked up in the main scene collection only.
        if (id.isString()) result["object"] = sceneObjectHandle(runtime, scenes.mainCollection().findItemById(id.asString()));
    }
    return result;
}

Value noHits(const std::string& type, size_t rays, bool many) {
    // For "AllHits", a miss is an empty list of hits; every other type reports a single record
    // with hit set to false. With many set, there is one copy per ray, so 3 rays give a list of
    // three such records.
    Value none = type == "AllHits" ? Value::array() : Value::object({{"hit", false}});
    if (!many) return none;
    Array list(rays, none);
    return Value(std::move(list));
}

} // namespace

void registerPhysicsLibrary(ScriptRuntime& runtime, PhysicsGetter physics, scene::SceneServices& scenes) {
    ScriptRuntime* rt = &runtime;
    scene::SceneServices* services = &scenes;
    // A rejection is rethrown inside the continuation so the script sees the error, and a resolved
    // value has its object ids swapped for handles. The runtime and scene services are captured as
    // raw pointers, so both must outlive any pending query.
    auto answer = [rt, services](Promise<Value> query) -> BridgeResult {
        return BridgeResult(query.then([rt, services](const Settled<Value>& settled) {
            if (settled.isRejected()) std::rethrow_exception(settled.error());
            return withObjects(settled.value(), *rt, *services);
        }));
    };
    auto ready = [physics]() -> physics::Physics* {
        // A null getter and a service that is not ready both count as having no physics.
        physics::Physics* service = physics ? physics() : nullptr;
        return service && service->ready() ? service : nullptr;
    };
    runtime.addFunction("physics", "raycast", [ready, answer](const BridgeCall& call) -> BridgeResult {
        // The query type falls back to "Closest" when the payload does not supply one.
        const std::string type = call.payload.get("type").stringOr("Closest");
        physics::Physics* service = ready();
        if (!service) return BridgeResult(Promise<Value>::resolved(noHits(type, 1, false)));
        return answer(service->raycast(vec(call.payload.get("start")), vec(call.payload.get("end")), type,
                                       layerNames(call.payload)));
    });
    runtime.addFunction("physics", "raycastMany", [ready, answer](const BridgeCall& call) -> BridgeResult {
        const std::string type = call.payload.get("type").stringOr("Closest");
        auto starts = points(call.buffers, 0);
        auto ends = points(call.buffers, 1);
        // Point counts are checked before readiness, so a malformed batch throws even while
        // physics is not ready.
        if (starts.size() != ends.size() || starts.empty())
            throw std::invalid_argument("the start and end points must be equally many, at least one");
        physics::Physics* service = ready();
        if (!service) return BridgeResult(Promise<Value>::resolved(noHits(type, starts.size(), true)));
        return answer(service->raycastMany(std::move(starts), std::move(ends), type, layerNames(call.payload)));
    });
    runtime.addFunction("physics", "convexSweepTest", [ready, answer](const BridgeCall& call) -> BridgeResult {
        physics::Physics* service = ready();
        // With no physics, a sweep always answers as a single Closest miss, whatever the payload
        // asks for.
        if (!service) return BridgeResult(Promise<Value>::resolved(noHits("Closest", 1, false)));
        return answer(service->convexSweepTest(vec(call.payload.get("start")), vec(call.payload.get("end")),
                                               call.payload.get("shape"), layerNames(call.payload)));
    });
    runtime.addFunction("physics", "convexSweepTestMany", [ready, answer](const BridgeCall& call) -> BridgeResult {
        auto starts = points(call.buffers, 0);
        auto ends = points(call.buffers, 1);
        if (starts.size() != ends.size() || starts.empty())
            throw std::invalid_argument("the start and end points must be equally many, at least one");
        physics::Physics* service = ready();
        if (!service) return BridgeResult(Promise<Value>::resolved(noHits("Closest", starts.size(), true)));
        return answer(service->convexSweepTestMany(std::move(starts), std::move(ends), call.payload.get("shape"),
                                                   layerNames(call.payload)));
    });
    // Pause and resume do nothing when physics is not ready, and both return an empty result.
    runtime.addFunction("physics", "pause", [ready](const BridgeCall&) -> BridgeResult {
        if (physics::Physics* service = ready()) service->userPause();
        return {};
    });
    runtime.addFunction("physics", "resume", [ready](const BridgeCall&) -> BridgeResult {
        if (physics::Physics* service = ready()) service->userResume();
        return {};
    });
}

} // namespace korvanix::script
