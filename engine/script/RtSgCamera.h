#pragma once
// The bridge library "sgcamera" (`RtSgCamera`) on the object of a camera handle:
//   setDefault, activate {obj}: the camera renders from now on (through `activate`)
//   lookAt, setUpVector {obj, x, y, z}: write "LookAt" / "UpVector" and turn the camera at once
//   getViewMatrix, getProjectionMatrix {obj}: the 16 elements, column by column
//   projectPointToNDC {obj, x, y, z}: the world point in normalised device coordinates {x, y, z}
//   projectPointToScreen {obj, x, y, z}: {x, y} in pixels of the view (from `viewSize`)
//   screenPointToRay {obj, x, y, width, height}: {origin, direction} through the pixel (x, y) of a width × height view
// Other objects answer nothing. Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>
#include <memory>
#include <utility>

namespace korvanix::render {
class Camera;
}

namespace korvanix::script {

struct CameraScriptServices {
    // Makes the camera the one the view renders with; none: the call does nothing.
    std::function<void(std::shared_ptr<render::Camera>)> activate;
    // The view's size in pixels (width, height).
    std::function<std::pair<int, int>()> viewSize;
};

void registerCameraLibrary(ScriptRuntime& runtime, CameraScriptServices services);

} // namespace korvanix::script
