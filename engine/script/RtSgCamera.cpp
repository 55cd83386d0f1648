/*
 * Registers the "sgcamera" bridge functions over camera scene objects found from a handle's id.
 * Each call resolves the object and casts it to SgCamera, so other objects yield nothing. Before
 * answering, queries refresh the render camera's world matrix. The projection helpers share toNdc,
 * which multiplies by the view and projection matrices and divides by w. The screen conversions
 * then map NDC to pixels, using either the viewSize service or the width and height given in the
 * call.
 */
#include "engine/script/RtSgCamera.h"

#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Raycaster.h"
#include "engine/scene/SgCamera.h"

#include <cmath>

namespace korvanix::script {

namespace {

using render::Mat4;
using render::Vec3;

std::shared_ptr<scene::SgCamera> cameraObject(ScriptRuntime& runtime, const Value& payload) {
    const Value& id = payload.get("obj");
    if (!id.isNumber()) return nullptr;
    auto object = runtime.getObjectAs<scene::SgItem>(id.asInt(), "sceneobject");
    return std::dynamic_pointer_cast<scene::SgCamera>(object);
}

double number(const Value& payload, const char* key) {
    const Value& v = payload.get(key);
    // Missing, non-numeric, infinite or NaN inputs become 0, so a call with only x and y uses z =
    // 0.
    return v.isNumber() && std::isfinite(v.asNumber()) ? v.asNumber() : 0;
}

Value vec3(const Vec3& v) { return Value::object({{"x", v.x}, {"y", v.y}, {"z", v.z}}); }

Value elements(const Mat4& m) {
    Array out;
    out.reserve(16);
    // Values are written column by column, so for an affine view matrix the translation lands at
    // indices 12 to 14.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) out.emplace_back(m[column][row]);
    return Value(std::move(out));
}

// The camera's matrices as of its object's current placement.
render::Camera* freshCamera(scene::SgCamera& object) {
    render::Camera* camera = object.camera().get();
    if (camera) camera->updateMatrixWorld(true);
    return camera;
}

Vec3 toNdc(render::Camera& camera, const Vec3& point) {
    const glm::dvec4 clip = camera.projectionMatrix() * camera.matrixWorldInverse() * glm::dvec4(point, 1.0);
    // A point with w = 0 is returned undivided instead of producing infinities.
    return clip.w != 0 ? Vec3(clip) / clip.w : Vec3(clip);
}

} // namespace

void registerCameraLibrary(ScriptRuntime& runtime, CameraScriptServices services) {
    ScriptRuntime* rt = &runtime;
    auto add = [rt](const char* name, BridgeFunction fn) { rt->addFunction("sgcamera", name, std::move(fn)); };
    auto activate = [rt, services](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        if (object && object->camera() && services.activate) services.activate(object->camera());
        return {};
    };
    add("activate", activate);
    // setDefault is registered as the very same function as activate.
    add("setDefault", activate);
    auto writeVector = [rt](const char* field) {
        return [rt, field](const BridgeCall& call) -> BridgeResult {
            auto object = cameraObject(*rt, call.payload);
            if (!object) return {};
            object->setFieldValue(field, vec3(Vec3(number(call.payload, "x"), number(call.payload, "y"),
                                                   number(call.payload, "z"))));
            // update(0) applies the written field at once instead of leaving it for the object's
            // next update.
            object->update(0);
            return {};
        };
    };
    add("lookAt", writeVector("LookAt"));
    add("setUpVector", writeVector("UpVector"));
    add("getViewMatrix", [rt](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        render::Camera* camera = object ? freshCamera(*object) : nullptr;
        return camera ? elements(camera->matrixWorldInverse()) : Value();
    });
    add("getProjectionMatrix", [rt](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        render::Camera* camera = object ? freshCamera(*object) : nullptr;
        return camera ? elements(camera->projectionMatrix()) : Value();
    });
    auto point = [](const BridgeCall& call) {
        return Vec3(number(call.payload, "x"), number(call.payload, "y"), number(call.payload, "z"));
    };
    add("projectPointToNDC", [rt, point](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        render::Camera* camera = object ? freshCamera(*object) : nullptr;
        return camera ? vec3(toNdc(*camera, point(call))) : Value();
    });
    add("projectPointToScreen", [rt, point, services](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        render::Camera* camera = object ? freshCamera(*object) : nullptr;
        if (!camera) return {};
        const Vec3 ndc = toNdc(*camera, point(call));
        const auto [width, height] = services.viewSize ? services.viewSize() : std::pair<int, int>(0, 0);
        // NDC x from -1 to 1 maps to 0 to width. y is flipped because pixel rows grow downward:
        // NDC (0, 1) on an 800 × 600 view gives (400, 0). Without a viewSize service both sizes
        // are 0, so every point maps to (0, 0).
        return Value::object({{"x", (ndc.x + 1) / 2 * width}, {"y", (1 - (ndc.y + 1) / 2) * height}});
    });
    add("screenPointToRay", [rt](const BridgeCall& call) -> BridgeResult {
        auto object = cameraObject(*rt, call.payload);
        render::Camera* camera = object ? freshCamera(*object) : nullptr;
        const double width = number(call.payload, "width");
        const double height = number(call.payload, "height");
        // Zero or negative sizes are refused, so the divisions below never divide by zero.
        if (!camera || width <= 0 || height <= 0) return {};
        // Pixel to NDC: on an 800 × 600 view, pixel (0, 0) becomes (-1, 1) and pixel (400, 300)
        // becomes (0, 0).
        const glm::dvec2 ndc(number(call.payload, "x") / width * 2 - 1, -number(call.payload, "y") / height * 2 + 1);
        render::Raycaster caster;
        caster.setFromCamera(ndc, *camera);
        return Value::object({{"origin", vec3(caster.ray.origin)}, {"direction", vec3(caster.ray.direction)}});
    });
}

} // namespace korvanix::script
