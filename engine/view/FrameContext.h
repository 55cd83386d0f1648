#pragma once
// What a render view works with during one frame, handed to it by the render service that owns it, so that the
// view needs no way back into its owner. Built afresh for every frame and valid only while that frame runs.
// Main thread only.

#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Scene.h"
#include "engine/view/Letterbox.h"
#include "engine/view/RenderPassInfo.h"

#include <functional>
#include <memory>
#include <optional>

namespace korvanix::scene {
class SceneServices;
}

namespace korvanix {

class Player;

// What the frame loop drives around the drawing, set by the engine; each is optional.
struct FrameHooks {
    // beforeRender() / render(rootScene, pass) on every loaded item instance.
    std::function<void()> beforeRenderItems;
    std::function<void(render::Scene& root, const RenderPassInfo& pass)> renderItems;
    // The main view has drawn the 3D scene (the scripts' render pass follows it).
    std::function<void()> sceneDrawn;
};

struct FrameContext {
    scene::SceneServices& scenes;
    // Null without a player: then nothing updates and play never selects a scene camera.
    Player* player = nullptr;
    const FrameHooks& hooks;
    // The render service's own state, read where the view uses it: the frame's work (the player's update, the
    // items' hooks) may change it before the view draws.
    const std::shared_ptr<render::Camera>& activeCamera;
    const std::optional<render::Vec3>& backgroundOverrideColor;
    // Steps the free camera's focus move and orbit controls; true when the camera moved.
    std::function<bool()> updateControls;
    // A redraw was asked for (requestUpdate) or every frame is drawn.
    std::function<bool()> updateRequested;
    // The main view has drawn into this rectangle (layout pixels, from the top left): a requested screenshot
    // reads it back now.
    std::function<void(const ViewRect&)> mainViewDrawn;
};

} // namespace korvanix
