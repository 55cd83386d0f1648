#pragma once
// The engine's render service: owns the GL renderer on the drawing surface and runs the frame loop. Each loop
// iteration advances the player's clock and draws every view: the main render view inside the main rectangle
// (letterboxed to the project's aspect ratio), then the additional viewports. It also keeps the render options,
// the 30 render layer names, the free camera, raycasting against the active collection, screenshots and the
// per-frame drawing statistics with their optional on-screen overlay.
//
// Frames never overlap: renderFrame() resolves when its views have drawn (a frame may wait for the scripts),
// and the host starts the next one only then. Main thread only.

#include "engine/core/Clock.h"
#include "engine/core/EventEmitter.h"
#include "engine/core/LayerNumbers.h"
#include "engine/core/Profiler.h"
#include "engine/core/Promise.h"
#include "engine/core/Value.h"
#include "engine/input/InputCapture.h"
#include "engine/platform/DrawingSurface.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/controls/CameraTween.h"
#include "engine/render/controls/OrbitControls.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/view/FrameContext.h"
#include "engine/view/Letterbox.h"
#include "engine/view/RenderOptions.h"
#include "engine/view/RenderPassInfo.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanix::scene {
class SceneServices;
}

namespace korvanix {

class Player;
class RenderView;
class StatisticsOverlay;
class ErrorOverlay;

enum class RenderMode { Forward = 0 };
enum class ShadowMode { Basic = 1, Pcf = 2, PcfSoft = 3, Vsm = 4 };

// An additional view drawn after the main one, in insertion order, by its own function.
class RenderViewport {
public:
    using DrawFunction = std::function<void(const RenderPassInfo&)>;
    RenderViewport(class Renderer& renderer, std::string id, std::string name, ViewRect rect, DrawFunction draw)
        : mRenderer(renderer), mId(std::move(id)), mName(std::move(name)), mRect(rect), mDraw(std::move(draw)) {}

    const std::string& id() const { return mId; }
    const std::string& name() const { return mName; }
    const ViewRect& rect() const { return mRect; }
    void setViewport(const ViewRect& rect) { mRect = rect; }
    void remove();
    void draw(const RenderPassInfo& pass) const { mDraw(pass); }

private:
    class Renderer& mRenderer;
    std::string mId;
    std::string mName;
    ViewRect mRect;
    DrawFunction mDraw;
};

// A screenshot: the format ("image/jpeg" or "image/png"), a base64 data URL or bytes, the JPEG quality and an
// optional size to resample to.
struct ScreenshotRequest {
    std::string format = "image/jpeg";
    bool asBase64 = false;
    int quality = 100;
    std::optional<int> resizeWidth, resizeHeight;
};

// Where a window position lands: relative to the main view (isMain) or to an additional viewport.
struct ViewPoint {
    double x = 0, y = 0;
    bool isMain = false;
};

class Renderer {
public:
    static constexpr int MaxLayerCount = 30;
    static constexpr int HelperLayer = layers::kHelperLayer;

    Renderer(DrawingSurface& surface, EventEmitter& bus, const Clock& clock, Profiler* profiler = nullptr);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    render::GlRenderer& webGlRenderer() { return mGl; }
    DrawingSurface& surface() { return mSurface; }
    RenderMode renderMode() const { return RenderMode::Forward; }

    // The player and the scene graphs the loop drives; without them the loop only clears.
    void attach(Player* player, scene::SceneServices* scenes, FrameHooks hooks);

    // --- Frame loop ---
    // With singleFrame one iteration runs at once; otherwise the loop runs (the host calls renderFrame once
    // per display refresh while isRendering()).
    void startRendering(bool singleFrame = false);
    void stopRendering();
    bool isRendering() const { return mRendering; }
    // One iteration; resolves true when it drew something (the host presents only then).
    Promise<bool> renderFrame();
    bool frameInFlight() const { return mFrameInFlight; }
    // Queued for the next frame while rendering, otherwise run at once.
    void requestFrame(std::function<void()> fn);
    // Asks for a redraw on the next frame; alwaysRender redraws every frame.
    void requestUpdate() { mUpdateRender = true; }
    void setAlwaysRender(bool on) { mAlwaysRender = on; }
    void setTimeProvider(std::function<double()> now) { mTimeProvider = std::move(now); }
    double currentTime() const;

    // --- Surface and views ---
    // Compares the surface's size with the last seen one; on a change calls the resize callbacks.
    bool checkResize();
    void listenOnResize(std::function<void(int width, int height)> callback) {
        mResizeCallbacks.push_back(std::move(callback));
    }
    void setDevicePixelRatio();
    double pixelRatio() const { return mPixelRatio; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    void setTargetAspectRatio(std::optional<double> aspect) { mTargetAspectRatio = aspect; requestUpdate(); }
    std::optional<double> targetAspectRatio() const { return mTargetAspectRatio; }
    void setMainRenderView(double x, double y, double width, double height);
    void setMainRenderViewFullscreen();
    // The main rectangle in layout pixels from the top left, letterboxed when a target aspect is set.
    ViewRect calculateMainCanvasRect() const;
    std::shared_ptr<RenderViewport> addRenderView(const std::string& name, const ViewRect& rect,
                                                  RenderViewport::DrawFunction draw);
    void removeRenderView(const std::string& id);
    // A window position in layout pixels mapped into a view, or nothing when it is in no view.
    std::optional<ViewPoint> transformCoordsToRenderView(double x, double y) const;

    // --- Settings ---
    void setShadowType(ShadowMode mode);
    // outputEncoding "Linear" or "sRGB"; toneMapping "None", "Linear", "Reinhard", "Cineon", "ACESFilmic".
    // Unknown names are logged ("Unknown output encoding", "Unknown tone mapping mode") and change nothing.
    void setRendererSettings(render::RenderTarget* target = nullptr, const std::string& outputEncoding = "Linear",
                             const std::string& toneMapping = "Reinhard", double exposure = 1);
    void setRenderOptions(const Value& options);
    const RenderOptions& renderOptions() const { return mRenderOptions; }
    // Requires an array ("Layers has to be an array of string entries!"); keeps 30 names.
    void setLayers(const Value& names);
    const std::array<std::string, MaxLayerCount>& layers() const { return mLayers; }
    void setBackgroundOverrideColor(std::optional<render::Vec3> color) { mBackgroundOverrideColor = color; }
    std::optional<render::Vec3> backgroundOverrideColor() const { return mBackgroundOverrideColor; }

    // --- Cameras ---
    // No camera: the free camera.
    void setActiveCamera(std::shared_ptr<render::Camera> camera);
    const std::shared_ptr<render::Camera>& activeCamera() const { return mActiveCamera; }
    // Creates the free camera (60° vertical field of view, aspect 4/3, "Free camera", every layer) at `position`.
    std::shared_ptr<render::PerspectiveCamera> initEditorCamera(render::Vec3 position = render::Vec3(1),
                                                                double zNear = 0.01, double zFar = 1000);
    const std::shared_ptr<render::PerspectiveCamera>& editorCamera() const { return mEditorCamera; }

    // --- Free camera controls ---
    // Orbit controls of the free camera (made with it); null before initEditorCamera.
    render::OrbitControls* controls() { return mControls.get(); }
    // Off during play.
    void setCameraControlsEnabled(bool enabled);
    // Moves the free camera to `goal` over 400 ms (ease "easeInOutQuad"), its orbit target along.
    void focusCamera(const render::CameraPose& goal);
    // The frame's step for the controls: the focus move and the orbit controls; true when the camera moved.
    bool updateControls();

    // --- Input ---
    // A window event: input records for the player (and the free camera's controls); returns whether the event's
    // default handling is to be skipped. F3 also shows or hides the statistics overlay; Esc dismisses the error panel.
    bool handleInputEvent(const SDL_Event& event);
    InputCapture& input() { return *mInput; }
    void lockPointer(bool force = false) { mInput->lockPointer(force); }
    void unlockPointer() { mInput->unlockPointer(); }
    bool isPointerLocked() const { return mInput->isPointerLocked(); }
    void setAutomaticPointerLock(bool enabled) { mInput->setAutomaticPointerLock(enabled); }

    // --- Queries ---
    // Intersections of the ray through a view position (layout pixels in the main view, or normalised device
    // coordinates) with the active collection's root scene, nearest first; helpers (layer 31) are skipped.
    Value raycast(std::optional<std::pair<double, double>> position = {}, std::shared_ptr<render::Camera> camera = {},
                  bool normalized = false);
    // Reads back the next drawn main view, encoded as "image/jpeg" or "image/png" (base64 data URL when asked);
    // rejects with "No screenshot event received within 3 seconds!" after 3 s without a drawn frame.
    Promise<Value> renderScreenshot(ScreenshotRequest request = {});

    // Compiles a "Vertex" (or any other type: fragment) shader and returns the compiler's log, empty when it
    // compiled cleanly.
    std::string verifyShader(const std::string& type, const std::string& source);

    // The last frame's drawing statistics: {frame, calls, triangles, programs, geometries, textures, frameMs}.
    const Value& info() const { return mInfo; }
    void setStatisticsOverlayVisible(bool visible);
    bool statisticsOverlayVisible() const { return mOverlayVisible; }
    void toggleStatisticsOverlay() { setStatisticsOverlayVisible(!mOverlayVisible); }
    // The error panel over the game (a window's player turns it on; off-screen runs keep their pictures clean):
    // errors of the log and failed behaviours are shown until Esc dismisses them.
    void setErrorOverlayEnabled(bool enabled);
    ErrorOverlay& errorOverlay() { return *mErrors; }

    // --- Shader materials and built-in textures ---
    // Materials whose "iTime" and "iResolution" uniforms each frame feeds (custom shader materials; other kinds
    // are kept for the global changes below) and which a shadow-type change recompiles. Held weakly: a material
    // that is gone leaves the list by itself; adding one twice keeps one entry.
    void addMaterial(const std::shared_ptr<render::Material>& material);
    void removeMaterial(const std::shared_ptr<render::Material>& material);
    size_t materialCount() const;
    // Sets "iTime" (seconds) and "iResolution" (pixels) of every registered shader material that declares them.
    // Called once per frame with the game time and the main view's size.
    void updateMaterialUniforms(double timeSeconds, const glm::dvec2& resolution);
    // The default environment map: 128 x 128 opaque white pre-filtered into a CubeUV environment (PMREM), made on
    // the first call and shared afterwards.
    std::shared_ptr<render::Texture> ensureDefaultEnvMap();
    // The shadow texture of circle shadows (BuiltinTextures.h), made on the first call and shared afterwards.
    std::shared_ptr<render::Texture> ensureShadowTexture();

    // Stops the loop and frees the views; logs the renderer's shut-down lines.
    void shutdown();

    // "MainRenderView": the camera-mode override lives there.
    RenderView& mainRenderView() { return *mMainRenderView; }

private:
    // The frame's view of this service for the main render view.
    FrameContext frameContext();
    // Sets viewport and scissor to a rectangle (layout pixels, from the top left) for fn, and restores them.
    void withViewport(const ViewRect& rect, const std::function<void(const RenderPassInfo&)>& fn,
                      const RenderPassInfo& pass, std::optional<double> aspect = {});
    void emitFramebuffer(const ViewRect& rect);

    void collectInfo(std::chrono::steady_clock::time_point frameStart);

    DrawingSurface& mSurface;
    EventEmitter& mBus;
    const Clock& mClock;
    Profiler* mProfiler;
    render::GlRenderer mGl;
    Player* mPlayer = nullptr;
    scene::SceneServices* mScenes = nullptr;
    FrameHooks mHooks;
    std::unique_ptr<RenderView> mMainRenderView;
    std::unique_ptr<StatisticsOverlay> mOverlay;
    std::unique_ptr<ErrorOverlay> mErrors;
    bool mErrorOverlayEnabled = false;
    int mErrorLogSink = 0;
    ListenerHandle mScriptFailedListener;
    std::unique_ptr<InputCapture> mInput;
    std::unique_ptr<render::OrbitControls> mControls;
    std::optional<render::CameraTween> mCameraTween;
    bool mControlsEnabled = true;

    std::function<double()> mTimeProvider;
    bool mRendering = false;
    bool mFrameInFlight = false;
    bool mUpdateRender = true;
    bool mAlwaysRender = false;
    bool mEmitFramebuffer = false;
    bool mOverlayVisible = false;
    std::vector<std::function<void()>> mRequestFrameFuncs;
    std::optional<RenderPassInfo> mPass;

    int mWidth = 0, mHeight = 0;
    int mViewWidth = 0, mViewHeight = 0;
    double mPixelRatio = 1;
    std::optional<double> mTargetAspectRatio;
    std::optional<ViewRect> mMainRenderViewport;
    std::vector<std::shared_ptr<RenderViewport>> mAdditionalViewports;
    int mNextViewportId = 1;

    RenderOptions mRenderOptions;
    std::array<std::string, MaxLayerCount> mLayers;
    std::optional<render::Vec3> mBackgroundOverrideColor;
    std::shared_ptr<render::Camera> mActiveCamera;
    std::shared_ptr<render::PerspectiveCamera> mEditorCamera;
    Value mInfo = Value::object();
    std::vector<std::function<void(const Value&)>> mScreenshotWaiters;
    double mLastFrameMs = 0;
    std::vector<std::weak_ptr<render::Material>> mMaterials;
    std::shared_ptr<render::RenderTarget> mDefaultEnvMap;
    std::shared_ptr<render::Texture> mShadowTexture;
    std::vector<std::function<void(int, int)>> mResizeCallbacks;
};

} // namespace korvanix
