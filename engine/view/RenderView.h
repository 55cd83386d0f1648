#pragma once
// One view of a scene graph collection, drawn once per frame loop iteration. The main render view
// ("MainRenderView") also runs the game's per-frame work in a fixed order: the player's update, the items'
// beforeRender, the camera controls, then - only when something changed - the scene by the camera mode, the
// items' render hooks and a requested screenshot.

#include "engine/core/Promise.h"
#include "engine/view/ForwardRenderer.h"
#include "engine/view/FrameContext.h"
#include "engine/view/RenderPassInfo.h"

#include <memory>
#include <optional>
#include <string>

namespace korvanix::scene {
class SceneGraphCollection;
}

namespace korvanix {

enum class CameraModeOverride { None = -1, AutomaticUserControllable = 0, MainCamera = 1, Composer = 2, Manual = 3 };

class RenderView {
public:
    // Draws with `gl`, which must outlive the view.
    RenderView(render::GlRenderer& gl, std::string name);

    const std::string& name() const { return mName; }
    // Runs the view's work for this pass with what the frame provides (both must outlive the wait) and updates
    // its camera movement state; resolves true when it drew.
    Promise<bool> render(RenderPassInfo& pass, const FrameContext& frame);

    void setCameraModeOverride(int mode) { mCameraModeOverride = mode; }
    void clearCameraModeOverride() { mCameraModeOverride.reset(); }
    // The override, else the mode of the main collection's primary scene item, else AutomaticUserControllable
    // (as integers of CameraMode).
    int getCameraMode(const scene::SceneGraphCollection& mainCollection) const;
    // Messages about falling back to another camera are logged once per play.
    void resetFallbackMessages();

private:
    bool drawScene(RenderPassInfo& pass, const FrameContext& frame);
    void renderScene(const RenderPassInfo& pass, std::shared_ptr<render::Camera> camera);
    std::shared_ptr<render::Camera> mainCamera(scene::SceneGraphCollection& collection);
    void applySceneRenderSettings(scene::SceneGraphCollection& collection);
    // Advances every animated object of the collection by `seconds` of player time (nothing when <= 0).
    void animate(scene::SceneGraphCollection& collection, double seconds);
    // Clears the whole surface, letterbox bars included, with the clear colour.
    void clearWholeSurface();
    void warnOnce(const std::string& message);

    render::GlRenderer& mGl;
    std::string mName;
    ForwardRenderer mForward;
    std::optional<int> mCameraModeOverride;
    std::vector<std::string> mWarned;
};

} // namespace korvanix
