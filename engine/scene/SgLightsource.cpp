/*
 * Builds the render light for a Lightsource object from its fields and keeps that light in step
 * with later field edits. create() reads the fields once, then hands recreateObject a builder that
 * makes the light of the chosen Type and applies its shadow settings, transform, layers and
 * target. After the rebuild it places the default target. updateEvent sends each edited field to
 * the helper that owns it, and a Type change rebuilds everything. applyTarget, its deferred
 * scene-graph callback and destroy share the mTargetRequest counter, so only the newest target
 * request may aim the light.
 */
#include "engine/scene/SgLightsource.h"

#include "engine/render/scene/LightShadow.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/scene/SceneGraph.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"

#include <cmath>
#include <stdexcept>

namespace korvanix::scene {

namespace {

// The fallback covers both cases: a field that is missing and a value that is not a number. Either
// way the given default comes back.
double numberField(const SgItem& item, const std::string& name, double fallback) {
    return item.getFieldValue(name, Value(fallback)).numberOr(fallback);
}

// Ambient and hemisphere lights are left out, so applyShadowConfiguration always switches shadows
// off for them.
bool hasShadows(render::LightType type) {
    return type == render::LightType::Point || type == render::LightType::Directional ||
           type == render::LightType::Spot;
}

} // namespace

Promise<void> SgLightsource::create() {
    // Holds a strong reference so the object outlives the co_await below even if its owner drops
    // it meanwhile.
    auto self = shared_from_this();
    const std::string type = getFieldValue("Type", Value("Point")).stringOr("");
    const Vec3 color = linearColor(getFieldValue("Color"), Vec3(1.0));
    // With no GroundColor field, the ground colour is a grey of 64 per channel, converted to
    // linear the same way as a stored colour.
    const Vec3 ground = linearColor(getFieldValue("GroundColor"), linearColor(Value::object({{"r", 64}, {"g", 64},
                                                                                            {"b", 64}}),
                                                                              Vec3(0.0)));
    const double intensity = numberField(*this, "Intensity", 10);
    const double angle = numberField(*this, "Angle", 0.5);
    const double penumbra = numberField(*this, "Penumbra", 0);
    const double distance = numberField(*this, "Distance", 100);
    const double decay = numberField(*this, "Decay", 2);

    // Captures the values read above by copy, so the builder uses the fields as they were when
    // create() began.
    auto build = [=, this]() -> Promise<void> {
        std::shared_ptr<render::Light> light;
        if (type == "Point") {
            light = std::make_shared<render::PointLight>(color, intensity, distance, decay);
        } else if (type == "Directional") {
            light = std::make_shared<render::DirectionalLight>(color, intensity);
        } else if (type == "Ambient") {
            light = std::make_shared<render::AmbientLight>(color, intensity);
        } else if (type == "Hemisphere") {
            light = std::make_shared<render::HemisphereLight>(color, ground, intensity);
        } else if (type == "Spot") {
            light = std::make_shared<render::SpotLight>(color, intensity, distance, angle, penumbra, decay);
        } else {
            // Any Type string other than the five above aborts the build with this exception.
            throw std::runtime_error("Invalid lightsource type: " + type);
        }
        light->setName(getName());
        // The light sits at the origin of its container. The container's Transform, applied below,
        // positions it in the world.
        light->setPosition(Vec3(0.0));
        light->updateMatrix();
        // Both members are set before the helpers below run, because each helper returns early
        // while mLight is null.
        mLight = light;
        mObject = light;
        applyShadowConfiguration();
        // Only a directional light has its orthographic shadow area sized here. applyShadowArea
        // also refuses any other type on its own.
        if (type == "Directional") applyShadowArea();
        applyTransformField();
        // A missing Layers field means a single layer 0.
        setLayers(getFieldValue("Layers", Value(Array{Value(0)})));
        // Called last, because it needs the finished light's target and the light's name and
        // layers already set.
        applyTarget();
        return Promise<void>::resolved();
    };
    // recreateObject runs build, and the co_await returns once the rebuilt object is in place.
    auto recreating = recreateObject(build);
    co_await recreating;
    // The container hangs in its parent again only now: place the default target in the world.
    if (!mDisposed) placeDefaultTarget();
}

void SgLightsource::applyShadowConfiguration() {
    if (!mLight) return;
    render::LightShadow* shadow = mLight->shadow();
    const bool cast = getFieldValue("CastShadows", Value(false)).truthy();
    // Shadows are switched off in three cases: the flag is false, the light has no shadow object,
    // or the type cannot cast shadows.
    if (!cast || !shadow || !hasShadows(mLight->type())) {
        mLight->setCastShadow(false);
        return;
    }
    mLight->setCastShadow(true);
    shadow->autoUpdate = true;
    // The field is stored in thousandths. A ShadowBias of 5 gives a bias of 0.005.
    shadow->bias = numberField(*this, "ShadowBias", 0) / 1000;
    shadow->radius = numberField(*this, "ShadowRadius", 4);
    // Truncates to an int, so 8.9 becomes 8 samples.
    shadow->blurSamples = int(numberField(*this, "VsmBlurSamples", 8));
    // Read as an integer; a size the renderer cannot allocate is its to refuse.
    const double size = std::floor(numberField(*this, "ShadowSize", 512));
    // Only an actual size change drops the map. Edits to other shadow fields keep the map already
    // drawn.
    if (shadow->mapSize != glm::dvec2(size, size)) {
        shadow->mapSize = glm::dvec2(size, size);
        // A map already drawn has the old size: it goes, and the next frame makes one of the new size.
        shadow->map.reset(); // the renderer frees its GL objects
        shadow->mapPass.reset();
        shadow->needsUpdate = true;
    }
    const double zNear = numberField(*this, "ShadowCameraNear", 0.5);
    const double zFar = numberField(*this, "ShadowCameraFar", 500);
    render::Camera& camera = shadow->camera();
    // Near and far are set on whichever camera type the shadow uses. Any other camera type only
    // gets its projection refreshed.
    if (auto* ortho = dynamic_cast<render::OrthographicCamera*>(&camera)) {
        ortho->setNearPlane(zNear);
        ortho->setFarPlane(zFar);
    } else if (auto* perspective = dynamic_cast<render::PerspectiveCamera*>(&camera)) {
        perspective->setNearPlane(zNear);
        perspective->setFarPlane(zFar);
    }
    // The projection matrix is rebuilt after the planes change, so the new near and far values are
    // used.
    camera.updateProjectionMatrix();
}

// The area is centred on the light's shadow camera. Width 10 and height 6 give left -5, right 5,
// bottom -3 and top 3.
void SgLightsource::applyShadowArea() {
    if (!mLight || mLight->type() != render::LightType::Directional) return;
    auto* ortho = dynamic_cast<render::OrthographicCamera*>(&mLight->shadow()->camera());
    if (!ortho) return;
    const double width = numberField(*this, "ShadowAreaWidth", 10);
    const double height = numberField(*this, "ShadowAreaHeight", 10);
    ortho->setLeft(-width / 2);
    ortho->setRight(width / 2);
    ortho->setBottom(-height / 2);
    ortho->setTop(height / 2);
    ortho->updateProjectionMatrix();
}

// Only directional and spot lights take a target. For any other light type the call does nothing.
void SgLightsource::aimAt(const std::shared_ptr<render::Node>& target) {
    if (auto* directional = dynamic_cast<render::DirectionalLight*>(mLight.get())) {
        directional->setTarget(target);
    } else if (auto* spot = dynamic_cast<render::SpotLight*>(mLight.get())) {
        spot->setTarget(target);
    }
}

void SgLightsource::applyTarget() {
    // Bumped before any early return, so a call that aims nowhere still cancels a waitForBlockId
    // callback registered by an earlier call.
    const uint64_t request = ++mTargetRequest;
    // Lights without a target node (point, ambient, hemisphere) stop here.
    if (!mLight || !mLight->target()) return;
    const std::string targetId = getFieldValue("Target", Value("")).stringOr("");
    if (targetId.empty()) {
        // The default target is created once and added to the scene if one is set. Later calls
        // only move it and re-aim.
        if (!mDefaultTarget) {
            mDefaultTarget = std::make_shared<render::Node>();
            mDefaultTarget->setName("DefaultLightTarget");
            if (mScene) mScene->add(mDefaultTarget);
        }
        placeDefaultTarget();
        aimAt(mDefaultTarget);
        return;
    }
    // A named target replaces the default one, so the default is taken out of the scene.
    removeDefaultTarget();
    // Until the target exists the light aims at a node of its own, which is in no scene: the world origin.
    aimAt(std::make_shared<render::Node>());
    auto graph = getSceneGraph();
    std::shared_ptr<SgItem> target;
    // The object's own scene graph is searched first, then the active collection.
    if (graph) {
        if (auto found = graph->findItemByBlockId(targetId)) target = found->node;
    }
    if (!target) {
        if (auto found = mServices->activeCollection().findItemByBlockId(targetId)) target = found->node;
    }
    if (target) {
        // The light aims at the target object's container, the node that carries that object's
        // world transform.
        aimAt(target->getContainer());
        return;
    }
    // With no scene graph, nothing is awaited and the light stays on the origin node set above.
    if (!graph) return;
    std::weak_ptr<SgItem> weak = weak_from_this();
    graph->waitForBlockId(targetId, [weak, request](const std::shared_ptr<SgItem>& node) {
        auto self = std::static_pointer_cast<SgLightsource>(weak.lock());
        // A callback arriving after disposal, or after a newer applyTarget or destroy changed the
        // counter, is ignored.
        if (!self || self->mDisposed || self->mTargetRequest != request || !node) return;
        self->aimAt(node->getContainer());
    });
}

// Puts the default target one unit along the container's world down direction. A light at (0,5,0)
// with no rotation gets its target at (0,4,0).
void SgLightsource::placeDefaultTarget() {
    if (!mDefaultTarget) return;
    // The container's world matrix is refreshed first so the position and rotation read next are
    // current.
    mContainer->updateWorldMatrix(true, false);
    const Vec3 position = render::matrixPosition(mContainer->matrixWorld());
    const Vec3 down = render::applyQuaternion(Vec3(0, -1, 0), mContainer->getWorldQuaternion());
    Vec3 at = position + down;
    // The target's parent is the scene; keep it in the scene's frame.
    if (render::Node* parent = mDefaultTarget->parent()) at = parent->worldToLocal(at);
    mDefaultTarget->setPosition(at);
    mDefaultTarget->updateMatrix();
    mDefaultTarget->updateWorldMatrix(true, false);
}

// Detaches the node from the scene before dropping the reference, so no orphan target stays in the
// scene.
void SgLightsource::removeDefaultTarget() {
    if (!mDefaultTarget) return;
    mDefaultTarget->removeFromParent();
    mDefaultTarget.reset();
}

// Moves the default target with the light before the base class propagates the transform change.
void SgLightsource::updateTransformChangesOnDescendants() {
    placeDefaultTarget();
    SgItem::updateTransformChangesOnDescendants();
}

bool SgLightsource::updateEvent(const std::string& field, const Value& value, const std::string& type,
                                const Value& oldValue) {
    // Fields the base item handles (such as the transform) never reach the light-specific
    // branches.
    if (SgItem::updateEvent(field, value, type, oldValue)) return true;
    if (field == "Type") {
        // A Type change rebuilds the whole light through create(). The returned promise is not
        // awaited.
        Promise<void> recreating = recreate();
        (void)recreating;
        return true;
    }
    // Until the light exists, other fields are reported as unhandled.
    if (!mLight) return false;
    if (field == "Color") {
        // Colours arrive as stored sRGB values and are converted to linear. A missing value gives
        // white.
        mLight->setColor(linearColor(value, Vec3(1.0)));
    } else if (field == "GroundColor") {
        if (auto* hemi = dynamic_cast<render::HemisphereLight*>(mLight.get())) {
            hemi->setGroundColor(linearColor(value, Vec3(0.0)));
        }
    } else if (field == "Intensity") {
        // A non-numeric intensity becomes 0.
        mLight->setIntensity(value.numberOr(0));
    } else if (field == "Angle" || field == "Penumbra" || field == "Decay" || field == "Distance") {
        const double v = value.numberOr(0);
        // A spot light takes all four settings. A point light only takes decay and distance, and
        // other types ignore them.
        if (auto* spot = dynamic_cast<render::SpotLight*>(mLight.get())) {
            if (field == "Angle") spot->setAngle(v);
            if (field == "Penumbra") spot->setPenumbra(v);
            if (field == "Decay") spot->setDecay(v);
            if (field == "Distance") spot->setDistance(v);
        } else if (auto* point = dynamic_cast<render::PointLight*>(mLight.get())) {
            if (field == "Decay") point->setDecay(v);
            if (field == "Distance") point->setDistance(v);
        }
    } else if (field == "Target") {
        applyTarget();
    } else if (field == "ShadowSize" || field == "CastShadows" || field == "ShadowCameraNear" ||
               field == "ShadowCameraFar" || field == "ShadowBias" || field == "ShadowRadius" ||
               field == "VsmBlurSamples") {
        applyShadowConfiguration();
    } else if (field == "ShadowAreaWidth" || field == "ShadowAreaHeight") {
        applyShadowArea();
    } else {
        return false;
    }
    return true;
}

// The counter bump invalidates any pending target callback, and the default target leaves the
// scene before the base teardown. The light reference goes last.
void SgLightsource::destroy(bool withChildren, bool recreating) {
    ++mTargetRequest;
    removeDefaultTarget();
    SgItem::destroy(withChildren, recreating);
    mLight.reset();
}

} // namespace korvanix::scene
