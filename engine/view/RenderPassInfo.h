#pragma once
// One frame's drawing record: what is drawn (collection, camera, options), the frame's clock values, the pixel
// size and viewport of the view, and the per-draw overrides. The frame loop makes one per loop and hands each
// view a copy adapted to its rectangle (withResolution, withCamera...).

#include "engine/core/Value.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Texture.h"
#include "engine/view/RenderOptions.h"

#include <memory>

namespace korvanix::scene {
class SceneGraphCollection;
}

namespace korvanix {

struct PassViewport {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PassViewport&) const = default;
};

class RenderPassInfo {
public:
    // Each is required: "Need a sceneGraphCollection to construct RenderPassInfo" and so on (std::invalid_argument).
    RenderPassInfo(scene::SceneGraphCollection* sceneGraphCollection, std::shared_ptr<render::Camera> camera,
                   const RenderOptions* renderOptions);

    int index = 0; // sub-pass index
    scene::SceneGraphCollection* sceneGraphCollection = nullptr;
    std::shared_ptr<render::Camera> camera;
    RenderOptions renderOptions;
    bool singleFrame = false;
    bool playerIsPaused = false;
    double timeDeltaMs = 0;
    double currentTimeMs = 0;
    double currentPlayerTimeMs = 0;
    double deltaTimeMs = 0;
    double deltaPlayerTimeMs = 0;
    double lastPlayerTimeMs = 0;
    double lastTimeMs = 0;
    double resolutionX = 0, resolutionY = 0; // pixels
    double aspect = 1;                       // x / y; 1 when y is 0
    bool screenWasResized = false;
    PassViewport viewport;
    bool cameraDidMove = false;
    double lastMovementMs = 0;
    bool didMove = true;
    bool cameraIsStill = false;
    std::shared_ptr<render::Material> overrideMaterial;
    bool disableBackground = false;
    bool skipTransparent = false;
    std::shared_ptr<render::Texture> sceneEnvironment;
    double sceneEnvironmentIntensity = 1;
    Value guiCaptureInfo;

    // Throws std::invalid_argument "Resolution can not be negative!" for a negative size.
    void setResolution(double width, double height);
    // A perspective camera also takes the record's aspect.
    void setCamera(std::shared_ptr<render::Camera> camera);

    RenderPassInfo withOptions(const RenderOptions& options) const;
    RenderPassInfo withResolution(double width, double height) const;
    RenderPassInfo withCamera(std::shared_ptr<render::Camera> camera) const;
    RenderPassInfo withCameraAndResolution(std::shared_ptr<render::Camera> camera, double width, double height) const;
};

} // namespace korvanix
