/*
 * Drives one view's per-frame work. render() makes the pass's collection active for the call,
 * advances the player and the animations, and updates the pass's movement state; only when
 * something changed does it call drawScene. drawScene sets the environment on the pass, applies
 * the frame's background override, runs the items' render hook and, during play, picks the camera
 * by camera mode. It then hands over to renderScene, which fits the camera to the pass's aspect
 * and draws through the forward renderer with the pass's overrides, restoring the scene
 * afterwards.
 */
#include "engine/view/RenderView.h"

#include "engine/core/ErrorText.h"
#include "engine/core/Logger.h"
#include "engine/player/Player.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/scene/ExtendedScene.h"
#include "engine/scene/PrefabItem.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SceneServices.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SgItem.h"

#include <algorithm>
#include <cmath>

namespace korvanix {

namespace {
// After this long without movement the camera counts as still, and the view is drawn once more.
constexpr double kStillAfterMs = 500;

} // namespace

RenderView::RenderView(render::GlRenderer& gl, std::string name) : mGl(gl), mName(std::move(name)), mForward(gl) {}

int RenderView::getCameraMode(const scene::SceneGraphCollection& mainCollection) const {
    // An override set with setCameraModeOverride wins even when the scene item names a different
    // mode.
    if (mCameraModeOverride) return *mCameraModeOverride;
    if (auto item = std::dynamic_pointer_cast<scene::PrefabItem>(mainCollection.getPrimarySceneItem()))
        return int(item->getCameraMode());
    return int(scene::CameraMode::AutomaticUserControllable);
}

void RenderView::resetFallbackMessages() { mWarned.clear(); }

void RenderView::warnOnce(const std::string& message) {
    // A linear search over the messages logged so far. The list holds only distinct messages and
    // is emptied by resetFallbackMessages, so each fallback warning appears once per play.
    if (std::find(mWarned.begin(), mWarned.end(), message) != mWarned.end()) return;
    mWarned.push_back(message);
    logWarn("{}", message);
}

Promise<bool> RenderView::render(RenderPassInfo& pass, const FrameContext& frame) {
    scene::SceneServices& scenes = frame.scenes;
    scene::SceneGraphCollection& collection = *pass.sceneGraphCollection;
    scenes.setActiveCollection(&collection);
    // The guard clears the active collection on every way out, including an exception caught
    // below, so no later code sees this view's collection as still active.
    struct ResetActiveCollection {
        scene::SceneServices& scenes;
        ~ResetActiveCollection() { scenes.setActiveCollection(nullptr); }
    } resetActive{scenes};

    bool drew = false;
    try {
        Player* player = frame.player;
        // Only the main collection steps the player and takes camera-control movement; other
        // collections are only animated and, when changed, drawn.
        const bool isMain = &collection == &scenes.mainCollection();
        const bool paused = player && player->isPaused();
        const bool playing = player && player->isPlaying();
        if (!paused && isMain && player) player->update();

        if (frame.hooks.beforeRenderItems) frame.hooks.beforeRenderItems();
        applySceneRenderSettings(collection);
        // Animation runs on player time converted to seconds, so pausing the player freezes it.
        // For example, a deltaPlayerTimeMs of 16 advances items by 0.016 s.
        if (!paused) animate(collection, pass.deltaPlayerTimeMs / 1000);

        // Movement from the controls or a camera tween marks the pass as moved and restarts the
        // stillness timer.
        if (isMain && frame.updateControls && frame.updateControls()) {
            pass.didMove = true;
            pass.cameraDidMove = true;
            pass.lastMovementMs = pass.currentTimeMs;
            pass.cameraIsStill = false;
        }
        if (playing) pass.didMove = true;
        // Example: last movement at 1000 ms and now 1600 ms gives 600 > 500, so the camera turns
        // still and didMove forces one more draw. The flag then stays set until the controls
        // report movement, so this fires once per pause.
        if (!pass.cameraIsStill && pass.currentTimeMs - pass.lastMovementMs > kStillAfterMs) {
            pass.cameraIsStill = true;
            pass.didMove = true;
        }

        // With no movement, no resize and no requested update, nothing is drawn and the promise
        // resolves false.
        const bool changed =
            pass.didMove || pass.screenWasResized || (frame.updateRequested && frame.updateRequested());
        if (changed && pass.camera) drew = drawScene(pass, frame);
    } catch (...) {
        // Any exception from the steps above is logged with the view's name, and the call resolves
        // false.
        logError("Error rendering view {}: {}", mName, describeException(std::current_exception()));
    }
    co_return drew;
}

void RenderView::animate(scene::SceneGraphCollection& collection, double seconds) {
    // The negated comparison also returns for NaN, besides zero and negative values.
    if (!(seconds > 0)) return;
    // Collected first: an object's animation step writes its fields, and listeners of those may change the tree.
    std::vector<std::shared_ptr<scene::SgItem>> animated;
    collection.forEachItem([&](scene::SgItem& item) {
        // shared_from_this keeps each item alive even if a listener removes it from the tree
        // during the loop below.
        if (item.isAnimated()) animated.push_back(item.shared_from_this());
    });
    for (const auto& item : animated) {
        // A failing item is logged, and the remaining items still animate.
        try {
            item->animate(seconds);
        } catch (...) {
            logError("Error animating {}: {}", item->getDisplayName(), describeException(std::current_exception()));
        }
    }
}

void RenderView::applySceneRenderSettings(scene::SceneGraphCollection& collection) {
    const auto& root = collection.getRootScene();
    const auto primary = collection.getPrimaryScene();
    render::GlRenderer& gl = mGl;
    // The primary scene's clear colour (channels 0-255) fills the surface, letterbox bars included. The renderer
    // keeps clear colours in its linear working space and such a scene is drawn with linear output, so the
    // channels reach the screen as the author chose them.
    if (primary && primary->customRenderSettings()) {
        const auto& settings = *primary->customRenderSettings();
        // The channels are scaled from 0-255 to 0-1; for example, a red channel of 255 becomes
        // 1.0.
        gl.setClearColor(render::Vec3(settings.r, settings.g, settings.b) / 255.0, settings.a / 255);
    } else {
        // Without custom settings the clear colour is opaque black.
        gl.setClearColor(render::Vec3(0), 1);
    }
    // The root scene holds every scene graph and shows the primary scene's look.
    if (primary && primary != root) {
        // These fields are overwritten on every frame, so changes made directly on the root are
        // replaced whenever a separate primary scene exists.
        root->background = primary->background;
        root->backgroundBlurriness = primary->backgroundBlurriness;
        root->backgroundIntensity = primary->backgroundIntensity;
        root->environment = primary->environment;
        root->environmentIntensity = primary->environmentIntensity;
        root->fog = primary->fog;
    }
    // A primary scene with its own render settings leaves tone mapping to its composition; any other scene is
    // drawn with Reinhard tone mapping. Both write linear output.
    const bool custom = primary && primary->customRenderSettings();
    // This writes tone mapping, exposure and output colour space on the shared GL renderer every
    // frame. It replaces whatever the renderer's setRendererSettings put there before this view
    // runs.
    gl.toneMapping = custom ? render::ToneMapping::None : render::ToneMapping::Reinhard;
    gl.toneMappingExposure = 1;
    gl.outputColorSpace = render::kLinearSrgbColorSpace;
}

void RenderView::clearWholeSurface() {
    // The scissor test is switched off so the clear also reaches the letterbox bars outside the
    // view's rectangle. It is switched back on because the rest of the view's drawing expects the
    // scissor test it was given.
    mGl.setScissorTest(false);
    mGl.clear();
    mGl.setScissorTest(true);
}

bool RenderView::drawScene(RenderPassInfo& pass, const FrameContext& frame) {
    scene::SceneGraphCollection& collection = *pass.sceneGraphCollection;
    scene::SceneServices& scenes = frame.scenes;
    const bool isMain = &collection == &scenes.mainCollection();
    const auto& root = collection.getRootScene();
    const bool playing = frame.player && frame.player->isPlaying();

    // The environment is read after applySceneRenderSettings has copied the primary scene's
    // environment onto the root.
    pass.sceneEnvironment = root->environment;
    pass.sceneEnvironmentIntensity = root->environmentIntensity;
    // Only the main view clears the whole surface; other views draw over what is already there.
    if (isMain) clearWholeSurface();

    std::optional<render::Scene::Background> savedBackground;
    if (const auto& colour = frame.backgroundOverrideColor) {
        // The root's own background is saved and put back after renderScene, so the override lasts
        // only for this draw.
        savedBackground = root->background;
        root->background = *colour;
    }
    // The items' render hook runs with the background override already in place and before the
    // camera is chosen.
    if (frame.hooks.renderItems) frame.hooks.renderItems(*root, pass);

    // Outside play, and in the automatic or manual modes, the frame's active camera is the one
    // drawn.
    std::shared_ptr<render::Camera> camera = frame.activeCamera;
    if (playing) {
        int mode = getCameraMode(scenes.mainCollection());
        // Composer mode is drawn as MainCamera, and the warning is logged only once per play.
        if (mode == int(scene::CameraMode::Composer)) {
            // This build draws compositions through their main camera.
            warnOnce("Composition camera mode requires a composition set. Falling back to rendering main camera.");
            mode = int(scene::CameraMode::MainCamera);
        }
        if (mode == int(scene::CameraMode::MainCamera)) {
            // When there is no usable main camera, mainCamera returns null and the active camera
            // stays in use.
            if (auto main = mainCamera(collection)) camera = main;
        }
    }
    renderScene(pass, camera);
    if (savedBackground) root->background = *savedBackground;
    if (isMain && frame.hooks.sceneDrawn) frame.hooks.sceneDrawn();

    if (isMain && frame.mainViewDrawn)
        frame.mainViewDrawn({pass.viewport.x, pass.viewport.y, pass.viewport.width, pass.viewport.height});
    // Clearing didMove means the next frame draws only if something sets it again.
    pass.didMove = false;
    return true;
}

std::shared_ptr<render::Camera> RenderView::mainCamera(scene::SceneGraphCollection& collection) {
    auto object = collection.findMainCamera();
    if (!object) {
        warnOnce("There is no main camera to render! Falling back to auto camera.");
        return nullptr;
    }
    auto sgCamera = std::dynamic_pointer_cast<scene::SgCamera>(object);
    // The object found may not be an SgCamera, or may carry no camera instance; both cases fall
    // back to the active camera.
    if (!sgCamera || !sgCamera->camera()) {
        warnOnce("SgCamera contains no instance of a camera. Falling back to auto camera!");
        return nullptr;
    }
    return sgCamera->camera();
}

void RenderView::renderScene(const RenderPassInfo& pass, std::shared_ptr<render::Camera> camera) {
    if (!camera) {
        warnOnce("Cannot render without a camera!");
        return;
    }
    // The aspect is worked out from the pass's resolution, with the same rule as RenderPassInfo: 1
    // when the height is zero.
    const double aspect = pass.resolutionY > 0 ? pass.resolutionX / pass.resolutionY : 1;
    if (auto* perspective = dynamic_cast<render::PerspectiveCamera*>(camera.get())) {
        if (perspective->aspect() != aspect) {
            perspective->setAspect(aspect);
            perspective->updateProjectionMatrix();
        }
    } else if (auto* ortho = dynamic_cast<render::OrthographicCamera*>(camera.get())) {
        // An orthographic camera keeps its horizontal extent and centre.
        const double width = ortho->right() - ortho->left();
        // Example: left -4, right 4, top 3, bottom -3 and aspect 2 give width 8, centre 0 and
        // height 4, so top becomes 2 and bottom -2. The matrix is rebuilt only when the bounds
        // actually change.
        const double centre = (ortho->top() + ortho->bottom()) / 2;
        const double height = width / aspect;
        if (ortho->top() != centre + height / 2 || ortho->bottom() != centre - height / 2) {
            ortho->setTop(centre + height / 2);
            ortho->setBottom(centre - height / 2);
            ortho->updateProjectionMatrix();
        }
    }
    auto& root = *pass.sceneGraphCollection->getRootScene();
    std::optional<render::Scene::Background> background;
    // The background is emptied for this draw only and restored after the forward renderer
    // returns.
    if (pass.disableBackground) {
        background = root.background;
        root.background = std::monostate{};
    }
    // The scene's own override material is saved and put back after the draw, so a pass override
    // never stays on the scene.
    std::shared_ptr<render::Material> override = root.overrideMaterial;
    if (pass.overrideMaterial) root.overrideMaterial = pass.overrideMaterial;
    mForward.render(root, *camera);
    root.overrideMaterial = override;
    if (background) root.background = *background;
}

} // namespace korvanix
