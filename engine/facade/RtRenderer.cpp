/*
 * Registers the "renderer" bridge library: the view's size, the background shader's uniforms and
 * raycasts from a pixel. The renderer comes through a getter read on each call, so the functions
 * answer 0 or nothing until a renderer exists. Scenes come from whichever scene-graph collection
 * is active at call time. A raycast picks a camera and matches its aspect to the view. It then
 * turns the pixel into normalized device coordinates and replaces each hit's scene-object record
 * with a script handle.
 */
#include "engine/facade/RtRenderer.h"

#include "engine/assets/MaterialItem.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/scene/ExtendedScene.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgCamera.h"
#include "engine/script/SceneObjectLibrary.h"
#include "engine/view/Renderer.h"

#include <cmath>
#include <stdexcept>

namespace korvanix {

namespace {

using script::BridgeCall;
using script::BridgeResult;

std::shared_ptr<scene::SgCamera> asCamera(const std::shared_ptr<scene::SgItem>& item) {
    return std::dynamic_pointer_cast<scene::SgCamera>(item);
}

// Reads a payload number, giving 0 for a missing, non-number or non-finite value.
double number(const Value& payload, const char* key) {
    const Value& v = payload.get(key);
    return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : 0;
}

} // namespace

void registerRendererLibrary(script::ScriptRuntime& runtime, std::function<Renderer*()> renderer,
                             scene::SceneServices& scenes) {
    script::ScriptRuntime* rt = &runtime;
    scene::SceneServices* services = &scenes;
    runtime.addFunction("renderer", "getWidth", [renderer](const BridgeCall&) -> BridgeResult {
        Renderer* r = renderer();
        return Value(r ? r->width() : 0);
    });
    runtime.addFunction("renderer", "getHeight", [renderer](const BridgeCall&) -> BridgeResult {
        Renderer* r = renderer();
        return Value(r ? r->height() : 0);
    });
    runtime.addFunction("renderer", "setBackgroundShaderUniform", [services](const BridgeCall& call) -> BridgeResult {
        // Uses the root scene of the collection active at call time; the value is handed to the
        // material unconverted.
        const auto& root = services->activeCollection().getRootScene();
        auto material = root ? std::dynamic_pointer_cast<assets::MaterialItem>(root->backgroundShader()) : nullptr;
        const Value& name = call.payload.get("name");
        if (material && name.isString()) material->setUniform(name.asString(), call.payload.get("value"));
        return {};
    });
    runtime.addFunction("renderer", "raycast", [renderer, services, rt](const BridgeCall& call) -> BridgeResult {
        Renderer* r = renderer();
        // A missing or zero-sized renderer answers nothing, which also keeps the divisions below
        // away from zero.
        if (!r || r->width() <= 0 || r->height() <= 0) return {};
        std::shared_ptr<scene::SgCamera> camera;
        if (call.payload.get("camera").isNumber())
            camera = asCamera(rt->getObjectAs<scene::SgItem>(call.payload.get("camera").asInt(), "sceneobject"));
        scene::SceneGraphCollection& collection = services->activeCollection();
        // Falls back first to the Camera tagged "mainCamera", then to the first Camera in the
        // collection.
        if (!camera) camera = asCamera(collection.findItemByTagAndType("mainCamera", "Camera"));
        if (!camera) camera = asCamera(collection.findFirstItemByType("Camera"));
        if (!camera || !camera->camera()) throw std::runtime_error("No camera specified and no main camera found!");
        // The camera sees the view's shape before the ray is cast through it.
        const double aspect = double(r->width()) / double(r->height());
        if (auto perspective = std::dynamic_pointer_cast<render::PerspectiveCamera>(camera->camera())) {
            // The projection is recomputed only when the aspect changed; a 1920×1080 view gives an
            // aspect of about 1.778.
            if (perspective->aspect() != aspect) {
                perspective->setAspect(aspect);
                perspective->updateProjectionMatrix();
            }
        }
        // Pixels map to -1…1 with y flipped: on an 800×600 view, (400, 300) gives (0, 0) and (0,
        // 0) gives (-1, 1).
        const double x = number(call.payload, "x") / r->width() * 2 - 1;
        const double y = -number(call.payload, "y") / r->height() * 2 + 1;
        Value hits = r->raycast(std::pair<double, double>(x, y), camera->camera(), true);
        Array kept;
        for (Value& hit : hits.asArray()) {
            const Value& owner = hit.get("sceneObject");
            // Hits without a scene-object record are dropped.
            if (!owner.isObject()) continue;
            const std::string id = owner.get("id").stringOr("");
            // The owner is looked up by id in the active collection for its handle, and the raw
            // record is then removed from the hit.
            hit["object"] = script::sceneObjectHandle(*rt, collection.findItemById(id));
            hit["id"] = id;
            hit.asObject().erase("sceneObject");
            kept.push_back(std::move(hit));
        }
        // With findAll the whole list is answered; otherwise the first kept hit, or nothing.
        if (call.payload.get("findAll").truthy()) return Value(std::move(kept));
        return kept.empty() ? Value() : kept.front();
    });
}

} // namespace korvanix
