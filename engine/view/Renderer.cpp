/*
 * Runs the frame loop and owns the GL renderer's settings, the editor camera and its controls, the
 * extra viewports, the registered materials, screenshots and the two overlays. startRendering
 * builds the pass record. Each renderFrame then refreshes that record's clock, size and player
 * time, runs queued frame callbacks, updates shader uniforms, draws the main view through
 * RenderView inside a letterboxed viewport, then each extra viewport, then the overlays. Input
 * passes through InputCapture with hooks back into this class. mFrameInFlight keeps a new frame
 * from starting while one still awaits its main view.
 */
#include "engine/view/Renderer.h"

#include "engine/core/ErrorText.h"
#include "engine/core/EventLoop.h"
#include "engine/core/EventNames.h"
#include "engine/core/Logger.h"
#include "engine/core/Exceptions.h"
#include "engine/player/Player.h"
#include "engine/platform/GlReadback.h"
#include "engine/platform/ImageEncoder.h"
#include "engine/render/BuiltinTextures.h"
#include "engine/render/PmremGenerator.h"
#include "engine/render/scene/RenderTarget.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/render/scene/Raycaster.h"
#include "engine/view/RenderView.h"
#include "engine/view/ErrorOverlay.h"
#include "engine/view/StatisticsOverlay.h"
#include "engine/scene/SceneGraphCollection.h"
#include "engine/scene/SgItem.h"
#include "engine/scene/SceneServices.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvanix {

namespace {
// A screenshot waiter is rejected when no frame has been read back within this many milliseconds.
constexpr double kScreenshotTimeoutMs = 3000;
// Surface pixel ratios above this are capped; for example, 3 becomes 2, which limits the pass's
// drawable resolution.
constexpr double kMaxPixelRatio = 2;

// Viewport and scissor on a rectangle given from the top left (GL's origin is the bottom left) for as long as it
// lives; then the whole surface again, scissor test off, whatever happened in between.
class ScopedViewport {
public:
    ScopedViewport(render::GlRenderer& gl, const ViewRect& rect, double surfaceHeight) : mGl(gl) {
        // GL counts rows from the bottom. For example, a surface 600 high with a rectangle at y 50
        // and height 400 gives a bottom of 150.
        const double bottom = surfaceHeight - rect.height - rect.y;
        mGl.setViewport(rect.x, bottom, rect.width, rect.height);
        mGl.setScissor(rect.x, bottom, rect.width, rect.height);
        mGl.setScissorTest(true);
    }
    // The destructor leaves the scissor test off and the viewport full, so later drawing, such as
    // the overlays, covers the whole surface even after an exception.
    ~ScopedViewport() {
        mGl.setScissorTest(false);
        mGl.setFullViewport();
    }
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    render::GlRenderer& mGl;
};
} // namespace

void RenderViewport::remove() { mRenderer.removeRenderView(mId); }

Renderer::Renderer(DrawingSurface& surface, EventEmitter& bus, const Clock& clock, Profiler* profiler)
    : mSurface(surface), mBus(bus), mClock(clock), mProfiler(profiler), mGl(surface) {
    // Layer names default to "Layer 1" up to "Layer MaxLayerCount"; setLayers replaces them.
    for (int i = 0; i < MaxLayerCount; ++i) mLayers[size_t(i)] = "Layer " + std::to_string(i + 1);
    // Until the surface reports a size, 320 x 200 is used, so rectangles and aspects start out
    // non-zero.
    mWidth = mViewWidth = surface.width() > 0 ? surface.width() : 320;
    mHeight = mViewHeight = surface.height() > 0 ? surface.height() : 200;
    setDevicePixelRatio();
    setShadowType(ShadowMode::Pcf);
    setRendererSettings();
    // The statistics cover whole frames (every view and pass): renderFrame() resets them once per frame.
    mGl.infoAutoReset = false;
    mMainRenderView = std::make_unique<RenderView>(mGl, "MainRenderView");
    mOverlay = std::make_unique<StatisticsOverlay>();
    mErrors = std::make_unique<ErrorOverlay>();

    InputCapture::Hooks input;
    input.transformCoordsToRenderView = [this](double x, double y) -> std::optional<InputCapture::ViewPoint> {
        auto point = transformCoordsToRenderView(x, y);
        if (!point) return std::nullopt;
        return InputCapture::ViewPoint{point->x, point->y, point->isMain};
    };
    input.mainViewSize = [this] {
        const ViewRect main = calculateMainCanvasRect();
        return InputCapture::Size{main.width, main.height};
    };
    input.pushEvent = [this](const Value& record) {
        // Input reaches the orbit controls only while they are enabled and the editor camera is
        // the one drawn. The controls first learn the main view's current size.
        if (mControls && mControlsEnabled && mActiveCamera == mEditorCamera) {
            const ViewRect main = calculateMainCanvasRect();
            mControls->setViewSize(main.width, main.height);
            mControls->handleInput(record);
        }
        // The player also receives every event; the result is true only when a player exists and
        // takes the event.
        return mPlayer && mPlayer->pushEvent(record);
    };
    input.raycast = [this](double x, double y) { return raycast(std::pair{x, y}); };
    input.hasCamera = [this] { return mActiveCamera != nullptr; };
    input.isPlaying = [this] { return mPlayer && mPlayer->isPlaying(); };
    mInput = std::make_unique<InputCapture>(std::move(input));
    // Any item content change asks for one more drawn frame.
    mBus.on(events::ItemContentUpdated, makeListener([this] { requestUpdate(); }), this);
    // Camera fallbacks are reported once per play.
    mBus.on(events::PlayerStarted, makeListener([this] { mMainRenderView->resetFallbackMessages(); }), this);
}

// Removes every bus listener registered with this renderer as owner, so none of them can call into
// a destroyed renderer.
Renderer::~Renderer() { mBus.offAllByOwner(this); }

// Must come before startRendering, which does nothing without scenes. The player and the scene
// services are stored as plain pointers and must outlive their use here.
void Renderer::attach(Player* player, scene::SceneServices* scenes, FrameHooks hooks) {
    mPlayer = player;
    mScenes = scenes;
    mHooks = std::move(hooks);
}

// A time provider, when set, replaces the clock for frame timing, camera tweens and the fps
// figure.
double Renderer::currentTime() const { return mTimeProvider ? mTimeProvider() : mClock.nowMs(); }

// --- Frame loop --------------------------------------------------------------------------------------------------

void Renderer::startRendering(bool singleFrame) {
    if (!mScenes) return;
    // setActiveCamera(nullptr) selects the editor camera; if that does not exist yet either, one
    // is created next.
    if (!mActiveCamera) setActiveCamera(nullptr);
    if (!mActiveCamera) initEditorCamera();
    // The pass points at the main collection and copies the current render options. It is replaced
    // by the next start and dropped by shutdown.
    mPass.emplace(&mScenes->mainCollection(), mActiveCamera, &mRenderOptions);
    mPass->lastTimeMs = currentTime();
    // didMove is true and cameraIsStill false, so the first frame always draws.
    mPass->didMove = true;
    mPass->cameraIsStill = false;
    mPass->singleFrame = singleFrame;
    // A single frame is rendered at once and the loop flag stays off.
    if (singleFrame) {
        renderFrame();
        return;
    }
    mRendering = true;
}

void Renderer::stopRendering() { mRendering = false; }

void Renderer::requestFrame(std::function<void()> fn) {
    // While the loop runs, the callback waits for the start of the next frame; otherwise it runs
    // at once, on the caller's stack.
    if (mRendering) {
        mRequestFrameFuncs.push_back(std::move(fn));
        return;
    }
    fn();
}

Promise<bool> Renderer::renderFrame() {
    // A call made while a frame still awaits its main view, or before startRendering, resolves
    // false at once.
    if (mFrameInFlight || !mPass) co_return false;
    mFrameInFlight = true;
    // The guard clears the in-flight flag on every exit: co_return, a caught exception, or the end
    // of the body.
    struct EndFrame {
        bool& inFlight;
        ~EndFrame() { inFlight = false; }
    } endFrame{mFrameInFlight};
    // The frame's own duration is measured on the real clock, whatever time source the game runs on.
    const auto frameStart = std::chrono::steady_clock::now();
    if (mProfiler) mProfiler->startRecord();

    bool drew = false;
    try {
        RenderPassInfo& pass = *mPass;
        pass.camera = mActiveCamera;
        // After stopRendering, the next frame drops the active camera and draws nothing.
        // Single-frame passes skip this check.
        if (!mRendering && !pass.singleFrame) {
            mActiveCamera.reset();
            if (mProfiler) mProfiler->endRecord();
            co_return false;
        }
        // The statistics are reset only here, because infoAutoReset is off, so they sum over every
        // view drawn in this frame.
        mGl.resetInfo();
        pass.screenWasResized = checkResize();
        const ViewRect main = calculateMainCanvasRect();
        // The pass's resolution is in drawable pixels. For example, a main rectangle of 800 x 450
        // at ratio 2 gives 1600 x 900. The main view's own copy below uses the layout size
        // instead.
        pass.setResolution(main.width * mPixelRatio, main.height * mPixelRatio);
        pass.playerIsPaused = mPlayer && mPlayer->isPaused();
        std::vector<std::function<void()>> queued;
        // The queue is swapped out before the callbacks run, so a callback that requests another
        // frame is queued for the next frame, not this one. A throwing callback is logged and the
        // rest still run.
        queued.swap(mRequestFrameFuncs);
        for (auto& fn : queued) {
            try {
                fn();
            } catch (...) {
                logError("Error in frame callback: {}", describeException(std::current_exception()));
            }
        }
        // Player times are updated before game time is read below.
        if (mPlayer) mPlayer->updateTimes();
        // A new error, or the panel dismissed: the picture changes even when the scene does not.
        if (mErrors->takeChanged() && mErrorOverlayEnabled) mUpdateRender = true;

        const double now = currentTime();
        // timeDeltaMs and deltaTimeMs both hold the same elapsed time from the time source.
        pass.timeDeltaMs = now - pass.lastTimeMs;
        pass.deltaTimeMs = pass.timeDeltaMs;
        pass.currentTimeMs = now;
        pass.lastTimeMs = now;
        const double gameTime = mPlayer ? mPlayer->getGameTime() : 0;
        // A restart or a loop wrap begins player time anew.
        if (pass.lastPlayerTimeMs > gameTime) pass.lastPlayerTimeMs = 0;
        // Example: last player time 5000 and game time 120 after a restart; last is reset to 0, so
        // the delta is 120 rather than -4880.
        pass.deltaPlayerTimeMs = gameTime - pass.lastPlayerTimeMs;
        pass.currentPlayerTimeMs = gameTime;
        pass.lastPlayerTimeMs = gameTime;

        // Shader materials receive game time in seconds and the drawable resolution.
        updateMaterialUniforms(gameTime / 1000, glm::dvec2(pass.resolutionX, pass.resolutionY));

        // The main view: its record takes the letterboxed rectangle's size and viewport.
        if (pass.camera) {
            // The main view works on a copy sized to the layout rectangle. Its movement fields are
            // copied back below, so stillness carries over between frames.
            RenderPassInfo mainPass = pass.withResolution(main.width, main.height);
            mainPass.viewport = {main.x, main.y, main.width, main.height};
            // A zero-sized rectangle skips drawing, but the movement state is still copied back.
            if (main.width > 0 && main.height > 0 && mScenes) {
                mGl.setRenderTarget(nullptr);
                // The scoped viewport ends with this block, after the awaited view has finished,
                // so the overlays and extra views start from the full surface.
                ScopedViewport viewport(mGl, main, mHeight);
                const FrameContext frame = frameContext();
                auto drawing = mMainRenderView->render(mainPass, frame);
                // mFrameInFlight stays true while this waits, so overlapping renderFrame calls
                // resolve false.
                drew = co_await drawing;
            }
            // The main view carries the camera's movement state from frame to frame.
            pass.cameraDidMove = mainPass.cameraDidMove;
            pass.lastMovementMs = mainPass.lastMovementMs;
            pass.cameraIsStill = mainPass.cameraIsStill;
            // didMove is cleared on the shared record; the main view sets it again on its copy
            // when something moves.
            pass.didMove = false;
        } else {
            logWarn("Cannot render without a camera!");
        }
        // The loop runs over a copy, so a draw function that adds or removes a viewport does not
        // disturb the iteration.
        for (const auto& viewport : std::vector(mAdditionalViewports)) {
            if (viewport->rect().width <= 0 || viewport->rect().height <= 0) continue;
            std::optional<Profiler::Task> task;
            if (mProfiler) task = mProfiler->start("Renderer", "renderView:" + viewport->name());
            try {
                withViewport(viewport->rect(), [&](const RenderPassInfo& viewPass) { viewport->draw(viewPass); },
                             pass);
                // Any extra viewport that draws counts the frame as drawn, so the overlays appear
                // even when the main view was idle.
                drew = true;
            } catch (...) {
                logError("Error rendering additional render view. {}", describeException(std::current_exception()));
            }
            if (task) task->done();
        }
        // Overlays draw only on frames that drew something, on top of the picture. mInfo still
        // holds the previous frame's figures, because collectInfo runs after this. The GL state
        // cache is reset after each overlay, as OverlayPainter requires.
        if (drew && mOverlayVisible) {
            mOverlay->draw(mSurface, mInfo);
            mGl.resetState();
        }
        if (drew && mErrorOverlayEnabled && mErrors->visible()) {
            mErrors->draw(mSurface);
            mGl.resetState();
        }
        // A pending update request is used up by this frame whether or not anything was drawn.
        mUpdateRender = false;
        collectInfo(frameStart);
    } catch (...) {
        logError("Error in render loop: {}", describeException(std::current_exception()));
    }
    if (mProfiler) mProfiler->endRecord();
    co_return drew;
}

// frameMs is measured on the real clock. fps comes from the time source between successive calls;
// for example, calls 16 ms apart give 62.5. The first call, or a time that does not advance, gives
// 0.
void Renderer::collectInfo(std::chrono::steady_clock::time_point frameStart) {
    const render::RenderInfo& info = mGl.info();
    Value record = Value::object();
    record["frame"] = Value(double(info.frame));
    record["calls"] = Value(double(info.calls));
    record["triangles"] = Value(double(info.triangles));
    record["lines"] = Value(double(info.lines));
    record["programs"] = Value(double(info.programs));
    record["geometries"] = Value(double(info.geometries));
    record["textures"] = Value(double(info.textures));
    record["frameMs"] =
        Value(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
    const double now = currentTime();
    record["fps"] = Value(mLastFrameMs > 0 && now > mLastFrameMs ? 1000 / (now - mLastFrameMs) : 0.0);
    mLastFrameMs = now;
    mInfo = std::move(record);
}

void Renderer::withViewport(const ViewRect& rect, const std::function<void(const RenderPassInfo&)>& fn,
                            const RenderPassInfo& pass, std::optional<double> aspect) {
    // The rectangle is passed through rectWithAspect with the optional aspect. The view then gets
    // a copy of the pass with that size and viewport.
    const ViewRect view = rectWithAspect(rect, aspect);
    RenderPassInfo viewPass = pass.withResolution(view.width, view.height);
    viewPass.viewport = {view.x, view.y, view.width, view.height};
    ScopedViewport viewport(mGl, view, mHeight);
    fn(viewPass);
}

// The lambdas capture this, so the context must not outlive the renderer. updateRequested reports
// either a pending update or always-render mode.
FrameContext Renderer::frameContext() {
    return FrameContext{
        .scenes = *mScenes,
        .player = mPlayer,
        .hooks = mHooks,
        .activeCamera = mActiveCamera,
        .backgroundOverrideColor = mBackgroundOverrideColor,
        .updateControls = [this] { return updateControls(); },
        .updateRequested = [this] { return mUpdateRender || mAlwaysRender; },
        .mainViewDrawn =
            [this](const ViewRect& rect) {
                // The framebuffer is read right after the main view draws, before the extra
                // viewports and overlays, so these never appear in a screenshot.
                if (mEmitFramebuffer) emitFramebuffer(rect);
            },
    };
}

// --- Surface and views --------------------------------------------------------------------------------------------

bool Renderer::checkResize() {
    const int width = mSurface.width(), height = mSurface.height();
    // A change in width or height alone counts; the pixel ratio is read again and each resize
    // callback gets the new size.
    if (width == mViewWidth && height == mViewHeight && width == mWidth && height == mHeight) return false;
    mViewWidth = mWidth = width;
    mViewHeight = mHeight = height;
    setDevicePixelRatio();
    for (const auto& callback : mResizeCallbacks) callback(width, height);
    return true;
}

void Renderer::setDevicePixelRatio() { mPixelRatio = std::min(mSurface.pixelRatio(), kMaxPixelRatio); }

void Renderer::setMainRenderView(double x, double y, double width, double height) {
    // The rectangle is in layout pixels from the top left, and is still fitted to the target
    // aspect ratio when the main rectangle is computed.
    mMainRenderViewport = ViewRect{x, y, width, height};
    requestUpdate();
}

void Renderer::setMainRenderViewFullscreen() {
    mMainRenderViewport.reset();
    requestUpdate();
}

ViewRect Renderer::calculateMainCanvasRect() const {
    // The whole surface is used unless a main rectangle was set; either rectangle is then passed
    // through rectWithAspect with the target aspect ratio.
    ViewRect rect = mMainRenderViewport.value_or(ViewRect{0, 0, double(mWidth), double(mHeight)});
    return rectWithAspect(rect, mTargetAspectRatio);
}

std::shared_ptr<RenderViewport> Renderer::addRenderView(const std::string& name, const ViewRect& rect,
                                                        RenderViewport::DrawFunction draw) {
    // An empty draw function throws std::invalid_argument.
    require(static_cast<bool>(draw),
            "A renderer has to be submitted that is either a function or an object with a method render()");
    // Ids are "view" followed by a counter that only increases, so a removed viewport's id is not
    // handed out again.
    auto viewport = std::make_shared<RenderViewport>(*this, "view" + std::to_string(mNextViewportId++), name, rect,
                                                     std::move(draw));
    mAdditionalViewports.push_back(viewport);
    requestUpdate();
    return viewport;
}

void Renderer::removeRenderView(const std::string& id) {
    // An unknown id removes nothing, but an update is still requested.
    std::erase_if(mAdditionalViewports, [&](const auto& viewport) { return viewport->id() == id; });
    requestUpdate();
}

std::optional<ViewPoint> Renderer::transformCoordsToRenderView(double x, double y) const {
    // The test is half-open: with x 0 and width 800, a point at x 800 lies outside.
    auto inside = [](const ViewRect& r, double px, double py) {
        return px >= r.x && py >= r.y && px < r.x + r.width && py < r.y + r.height;
    };
    const ViewRect main = calculateMainCanvasRect();
    // The main view is checked first, so it wins where an extra viewport overlaps it; among the
    // extra viewports, the first one added wins.
    if (inside(main, x, y)) return ViewPoint{x - main.x, y - main.y, true};
    for (const auto& viewport : mAdditionalViewports) {
        const ViewRect& r = viewport->rect();
        if (inside(r, x, y)) return ViewPoint{x - r.x, y - r.y, false};
    }
    return std::nullopt;
}

// --- Settings -------------------------------------------------------------------------------------------------------

void Renderer::setShadowType(ShadowMode mode) {
    switch (mode) {
    case ShadowMode::Basic: mGl.shadowMap.type = render::ShadowMapType::Basic; break;
    case ShadowMode::Pcf: mGl.shadowMap.type = render::ShadowMapType::PCF; break;
    case ShadowMode::PcfSoft: mGl.shadowMap.type = render::ShadowMapType::PCFSoft; break;
    case ShadowMode::Vsm: mGl.shadowMap.type = render::ShadowMapType::VSM; break;
    }
    // Choosing any mode also switches shadow maps on.
    mGl.shadowMap.enabled = true;
    // The shadow type is part of every lit program: registered materials are compiled anew.
    for (const auto& weak : mMaterials)
        if (auto material = weak.lock()) material->needsUpdate();
    // An update is requested so the new shadow type shows on the next frame.
    requestUpdate();
}

void Renderer::addMaterial(const std::shared_ptr<render::Material>& material) {
    if (!material) return;
    // Materials are held weakly, so the renderer never keeps one alive; expired entries are pruned
    // on each add, and a material already registered is not added twice.
    std::erase_if(mMaterials, [](const std::weak_ptr<render::Material>& m) { return m.expired(); });
    for (const auto& weak : mMaterials)
        if (weak.lock() == material) return;
    mMaterials.push_back(material);
}

void Renderer::removeMaterial(const std::shared_ptr<render::Material>& material) {
    std::erase_if(mMaterials, [&](const std::weak_ptr<render::Material>& m) {
        auto locked = m.lock();
        // Expired entries are dropped along with the material being removed.
        return !locked || locked == material;
    });
}

size_t Renderer::materialCount() const {
    return size_t(std::count_if(mMaterials.begin(), mMaterials.end(),
                                [](const std::weak_ptr<render::Material>& m) { return !m.expired(); }));
}

void Renderer::updateMaterialUniforms(double timeSeconds, const glm::dvec2& resolution) {
    bool expired = false;
    for (const auto& weak : mMaterials) {
        auto material = weak.lock();
        if (!material) {
            expired = true;
            continue;
        }
        if (material->kind() != render::MaterialKind::Shader) continue;
        auto& shader = static_cast<render::ShaderMaterial&>(*material);
        bool changed = false;
        // Only uniforms that the shader already declares are written; no new uniform entries are
        // added.
        if (auto it = shader.uniforms.find("iTime"); it != shader.uniforms.end()) {
            it->second = timeSeconds;
            changed = true;
        }
        if (auto it = shader.uniforms.find("iResolution"); it != shader.uniforms.end()) {
            it->second = resolution;
            changed = true;
        }
        if (changed) shader.uniformsNeedUpdate = true;
    }
    // Pruning waits until after the loop, so the vector does not change while it is being
    // iterated.
    if (expired)
        std::erase_if(mMaterials, [](const std::weak_ptr<render::Material>& m) { return m.expired(); });
}

std::shared_ptr<render::Texture> Renderer::ensureDefaultEnvMap() {
    if (!mDefaultEnvMap) {
        // The default environment map is built once, on first request, and reused after that. The
        // GL state cache is reset after the generator has drawn.
        render::PmremGenerator pmrem(mGl);
        mDefaultEnvMap = pmrem.fromEquirectangular(render::makeDefaultEnvironmentSource());
        mGl.resetState();
        requestUpdate();
    }
    return mDefaultEnvMap->texture();
}

std::shared_ptr<render::Texture> Renderer::ensureShadowTexture() {
    // The shadow texture is made on first request and then shared by every caller.
    if (!mShadowTexture) mShadowTexture = render::makeShadowTexture();
    return mShadowTexture;
}

void Renderer::setRendererSettings(render::RenderTarget* target, const std::string& outputEncoding,
                                   const std::string& toneMapping, double exposure) {
    std::string colorSpace;
    // An unknown encoding or tone mapping is logged and returns before anything changes. The main
    // view's scene settings rewrite the tone mapping, exposure and output colour space each frame.
    if (outputEncoding == "Linear") colorSpace = render::kLinearSrgbColorSpace;
    else if (outputEncoding == "sRGB") colorSpace = render::kSrgbColorSpace;
    else {
        logError("Unknown output encoding {}", outputEncoding);
        return;
    }
    render::ToneMapping mapping;
    if (toneMapping == "None") mapping = render::ToneMapping::None;
    else if (toneMapping == "Linear") mapping = render::ToneMapping::Linear;
    else if (toneMapping == "Reinhard") mapping = render::ToneMapping::Reinhard;
    else if (toneMapping == "Cineon") mapping = render::ToneMapping::Cineon;
    else if (toneMapping == "ACESFilmic") mapping = render::ToneMapping::ACESFilmic;
    else {
        logError("Unknown tone mapping mode {}", toneMapping);
        return;
    }
    mGl.toneMapping = mapping;
    mGl.toneMappingExposure = exposure;
    // With a target, only that target's texture colour space changes, and the renderer's output
    // colour space stays as it was.
    if (target) target->texture()->colorSpace = colorSpace;
    else mGl.outputColorSpace = colorSpace;
}

void Renderer::setRenderOptions(const Value& options) {
    // Missing keys take the renderer defaults, background off included. The running pass takes the
    // new options at once.
    mRenderOptions = RenderOptions::forRenderer(options);
    if (mPass) mPass->renderOptions = mRenderOptions;
    requestUpdate();
}

void Renderer::setLayers(const Value& names) {
    require(names.isArray(), "Layers has to be an array of string entries!");
    const auto& list = names.asArray();
    // Slots beyond the given list, or whose entry is not a string, become empty strings; entries
    // beyond MaxLayerCount are ignored.
    for (size_t i = 0; i < mLayers.size(); ++i)
        mLayers[i] = i < list.size() && list[i].isString() ? list[i].asString() : std::string();
    Value layers = Value::array();
    for (const auto& name : mLayers) layers.push(Value(name));
    // Listeners receive the full list of names synchronously.
    mBus.emitSync(events::RendererLayersChanged, {layers});
}

// --- Cameras --------------------------------------------------------------------------------------------------------

void Renderer::setActiveCamera(std::shared_ptr<render::Camera> camera) {
    // A null camera selects the editor camera, which is itself null until initEditorCamera has
    // run.
    mActiveCamera = camera ? std::move(camera) : std::static_pointer_cast<render::Camera>(mEditorCamera);
    requestUpdate();
}

std::shared_ptr<render::PerspectiveCamera> Renderer::initEditorCamera(render::Vec3 position, double zNear,
                                                                      double zFar) {
    // The 4:3 aspect is only a starting value: renderScene matches the camera to the pass's aspect
    // before drawing.
    mEditorCamera = std::make_shared<render::PerspectiveCamera>(60, 4.0 / 3.0, zNear, zFar);
    mEditorCamera->setName("Free camera");
    mEditorCamera->setPosition(position);
    mEditorCamera->layers().enableAll();
    mEditorCamera->updateProjectionMatrix();
    // Each call replaces both the editor camera and its controls.
    mControls = std::make_unique<render::OrbitControls>(mEditorCamera);
    // The new controls start with the current enable flag.
    mControls->enabled = mControlsEnabled;
    setActiveCamera(mEditorCamera);
    return mEditorCamera;
}

// --- Free camera controls --------------------------------------------------------------------------------------------

void Renderer::setCameraControlsEnabled(bool enabled) {
    mControlsEnabled = enabled;
    if (mControls) mControls->enabled = enabled;
}

void Renderer::focusCamera(const render::CameraPose& goal) {
    // Without an editor camera nothing happens; otherwise any tween in progress is replaced.
    if (!mEditorCamera) return;
    mCameraTween.emplace(mEditorCamera, goal, currentTime(), render::CameraTween::kDefaultDurationMs,
                         mControls.get());
    requestUpdate();
}

bool Renderer::updateControls() {
    bool moved = false;
    if (mCameraTween) {
        // A tween in progress counts as movement on every frame until its update reports that it
        // is done.
        moved = true;
        if (mCameraTween->update(currentTime())) mCameraTween.reset();
    }
    // Orbit controls update only while the editor camera is the one drawn. update() is called
    // before the || so it runs even when a tween already moved.
    if (mControls && mControlsEnabled && mActiveCamera == mEditorCamera) moved = mControls->update() || moved;
    return moved;
}

// --- Input ----------------------------------------------------------------------------------------------------------

bool Renderer::handleInputEvent(const SDL_Event& event) {
    // F3 toggles statistics without consuming the event; key repeats are ignored, so holding the
    // key does not make the panel flicker.
    if (event.type == SDL_KEYDOWN && !event.key.repeat && event.key.keysym.sym == SDLK_F3)
        toggleStatisticsOverlay();
    // Esc dismisses the error panel; that key press is the panel's, not the game's.
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE && mErrorOverlayEnabled &&
        mErrors->visible()) {
        // The panel is dismissed and the event is consumed, so the game never sees this Esc press.
        mErrors->dismiss();
        return true;
    }
    return mInput->handleEvent(event);
}

Value Renderer::raycast(std::optional<std::pair<double, double>> position, std::shared_ptr<render::Camera> camera,
                        bool normalized) {
    // The camera defaults to the active one; with no camera, or no scenes, the result is an empty
    // array.
    if (!camera) camera = mActiveCamera;
    if (!camera || !mScenes) return Value::array();
    double x = position ? position->first : 0, y = position ? position->second : 0;
    // Pixel positions become normalised device coordinates. For example, a main rectangle of 800 x
    // 600 at the origin maps (400, 150) to x 0 and y 0.5.
    if (!normalized) {
        const ViewRect main = calculateMainCanvasRect();
        // Only when the main view is smaller than the surface, through a custom rectangle or a
        // target aspect, are outside points a miss and inside points shifted to its origin.
        if (mMainRenderViewport || mTargetAspectRatio) {
            if (x < main.x || y < main.y || x >= main.x + main.width || y >= main.y + main.height)
                return Value::array();
            x -= main.x;
            y -= main.y;
        }
        if (main.width <= 0 || main.height <= 0) return Value::array();
        x = x / main.width * 2 - 1;
        y = -y / main.height * 2 + 1;
    }
    render::Raycaster raycaster;
    raycaster.setFromCamera({x, y}, *camera);
    raycaster.layers = camera->layers();
    // Helper objects are never hit.
    raycaster.layers.disable(HelperLayer);
    auto& root = *mScenes->activeCollection().getRootScene();
    // World matrices are updated first, so hits use the current transforms.
    root.updateMatrixWorld();
    std::vector<render::Intersection> hits;
    for (const auto& child : root.children()) raycaster.intersectObject(*child, true, hits);
    Value result = render::intersectionsToValue(hits);
    // Each hit also names the scene object it belongs to: the nearest one whose render object holds the node hit
    // (inside a prefab placement, the placed object, not the placement).
    for (size_t i = 0; i < hits.size(); ++i) {
        auto owner = mScenes->activeCollection().findItemByContainingObject(hits[i].object.get());
        result.asArray()[i]["sceneObject"] = owner ? Value::object({{"id", owner->getId()},
                                                           {"name", owner->getName()},
                                                           {"type", owner->getType()}})
                                         : Value(nullptr);
    }
    return result;
}

// --- Screenshots ------------------------------------------------------------------------------------------------------

void Renderer::emitFramebuffer(const ViewRect& rect) {
    // The flag is cleared first, so each request causes a single read-back.
    mEmitFramebuffer = false;
    RgbaImage whole = mSurface.readPixels();
    // The view's rectangle in drawable pixels (the read-back's rows run from the top).
    const double scaleX = mWidth > 0 ? double(whole.width) / mWidth : 1;
    const double scaleY = mHeight > 0 ? double(whole.height) / mHeight : 1;
    const int x0 = std::clamp(int(std::lround(rect.x * scaleX)), 0, whole.width);
    const int y0 = std::clamp(int(std::lround(rect.y * scaleY)), 0, whole.height);
    // The clamps keep the copied block inside the read-back, whatever the rectangle.
    const int width = std::clamp(int(std::lround(rect.width * scaleX)), 0, whole.width - x0);
    const int height = std::clamp(int(std::lround(rect.height * scaleY)), 0, whole.height - y0);
    Bytes pixels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = whole.pixels.data() + (size_t(y0 + row) * size_t(whole.width) + size_t(x0)) * 4;
        std::copy(from, from + size_t(width) * 4, pixels.begin() + std::ptrdiff_t(size_t(row) * size_t(width) * 4));
    }
    Value result = Value::object();
    result["width"] = Value(double(width));
    result["height"] = Value(double(height));
    result["pixels"] = Value(std::move(pixels));
    mBus.emitSync(events::EngineFrameBufferResult, {result});
    // Waiters are moved out first, so a waiter that asks for another screenshot is kept for the
    // next read-back.
    auto waiters = std::move(mScreenshotWaiters);
    mScreenshotWaiters.clear();
    for (auto& waiter : waiters) waiter(result);
}

Promise<Value> Renderer::renderScreenshot(ScreenshotRequest request) {
    auto done = std::make_shared<Deferred<Value>>();
    EventLoop* loop = EventLoop::current();
    std::optional<EventLoop::TimerId> timer;
    // Without an event loop no timeout is set, and the promise waits until a frame is read back.
    if (loop) {
        timer = loop->setTimeout([done] {
            if (done->isPending())
                done->reject(std::make_exception_ptr(std::runtime_error("No screenshot event received within 3 seconds!")));
        }, kScreenshotTimeoutMs);
    }
    // A waiter does nothing once the timeout has rejected; otherwise it cancels the timer before
    // decoding.
    mScreenshotWaiters.push_back([done, loop, timer, request](const Value& frame) {
        if (!done->isPending()) return;
        if (loop && timer) loop->clearTimer(*timer);
        RgbaImage image;
        image.width = int(frame.get("width").asNumber());
        image.height = int(frame.get("height").asNumber());
        image.pixels = frame.get("pixels").asBytes();
        if (request.resizeWidth || request.resizeHeight) {
            // When only one side is given, the other keeps the captured size.
            const int w = request.resizeWidth.value_or(image.width), h = request.resizeHeight.value_or(image.height);
            image = resizeImage(image, w, h);
        }
        try {
            Bytes encoded = encodeImage(image, request.format, request.quality);
            if (request.asBase64) done->resolve(Value(toDataUrl(request.format, encoded)));
            else done->resolve(Value(std::move(encoded)));
        } catch (...) {
            // An encoding failure rejects the promise instead of throwing into emitFramebuffer.
            done->reject(std::current_exception());
        }
    });
    // The flag and the update request make the next drawn main view read itself back.
    mEmitFramebuffer = true;
    requestUpdate();
    return done->promise();
}

std::string Renderer::verifyShader(const std::string& type, const std::string& source) {
    // Without a GL version, the message is returned and no shader object is created.
    if (mSurface.glInfo().version.empty()) return "No GL context available";
    mSurface.makeCurrent();
    // Any type other than "Vertex" is compiled as a fragment shader.
    GLuint shader = glCreateShader(type == "Vertex" ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (!shader) return "Shader could not be created!";
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(size_t(std::max(length, 0)), '\0');
    if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    // An empty string means a clean compile with no log; trailing NULs and newlines are trimmed
    // off.
    return log;
}

void Renderer::setErrorOverlayEnabled(bool enabled) {
    // A repeated call with the same value does nothing, so the sink and listener are never added
    // twice.
    if (enabled == mErrorOverlayEnabled) return;
    mErrorOverlayEnabled = enabled;
    if (!enabled) {
        if (mErrorLogSink) Logger::instance().removeSink(mErrorLogSink);
        mErrorLogSink = 0;
        mBus.off(events::ScriptFailed, mScriptFailedListener, this);
        mErrors->dismiss();
        return;
    }
    // Every error the log receives (from any thread), and behaviours that failed, with their traceback.
    ErrorOverlay* errors = mErrors.get();
    // The sink holds a plain pointer to the error overlay; disabling removes the sink, and
    // shutdown disables it before anything is freed.
    mErrorLogSink = Logger::instance().addSink([errors](LogLevel level, std::string_view message) {
        if (level == LogLevel::Error) errors->report({"Error", std::string(message), "", 1});
    });
    mScriptFailedListener = makeListener([errors](const Value& failure) {
        errors->report({fmt::format("Script '{}' failed in {}()", failure.get("script").stringOr("?"),
                                    failure.get("callback").stringOr("?")),
                        failure.get("message").stringOr(""), failure.get("traceback").stringOr(""), 1});
    });
    mBus.on(events::ScriptFailed, mScriptFailedListener, this);
}

void Renderer::setStatisticsOverlayVisible(bool visible) {
    mOverlayVisible = visible;
    requestUpdate();
}

void Renderer::shutdown() {
    logInfo("Shutting down renderer.");
    // The error overlay is disabled first, so the log sink and the script listener stop before the
    // bus listeners and overlays go away.
    setErrorOverlayEnabled(false);
    mBus.offAllByOwner(this);
    stopRendering();
    // With the pass gone, renderFrame resolves false until startRendering is called again.
    mPass.reset();
    mAdditionalViewports.clear();
    logInfo("Freeing renderer...");
    mOverlay.reset();
    logInfo("Renderer shut down.");
}

} // namespace korvanix
