#pragma once
// Implemented by runtime items that hold a loaded 3D model (Mesh items): what mesh objects need to show it. The
// item keeps the model as loaded and as shown (with its material override applied); each mesh object places a
// clone of the shown tree, sharing its geometry and materials. Main thread only.

#include "engine/render/animation/AnimationClip.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvanix::scene {

class ModelSource {
public:
    virtual ~ModelSource() = default;
    // The root of the model as shown; null before the model has loaded.
    virtual std::shared_ptr<render::Node> modelObject() const = 0;
    // Minus the centre of the loaded model's bounding box (the offset of origin mode "Center"); nothing before
    // the model has loaded.
    virtual std::optional<render::Vec3> centerPivot() const = 0;
    // The model's animation clips, shared by every object that shows it; none for formats without clips.
    virtual std::vector<std::shared_ptr<render::AnimationClip>> animations() const { return {}; }
};

} // namespace korvanix::scene
