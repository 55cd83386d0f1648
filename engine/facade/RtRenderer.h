#pragma once
// The bridge library "renderer" (`RtRenderer`):
//   getWidth, getHeight {}: the view's size in pixels (0 without a renderer)
//   setBackgroundShaderUniform {name, value, type}: sets the uniform of the root scene's background shader
//   material (nothing happens without one); vectors and colours arrive as their data records
//   raycast {camera, x, y, findAll}: the hits of the ray through the pixel (x, y) of the view, with the given
//   camera object, else the object tagged "mainCamera", else the first camera ("No camera specified and no main
//   camera found!" without any); only hits on scene objects count, each {distance, point, face, ..., object: the
//   object's handle, id: the object's id}; all of them with findAll, else the nearest or nothing.
// Main thread only.

#include "engine/script/ScriptRuntime.h"

#include <functional>

namespace korvanix {

class Renderer;

namespace scene {
class SceneServices;
}

void registerRendererLibrary(script::ScriptRuntime& runtime, std::function<Renderer*()> renderer,
                             scene::SceneServices& scenes);

} // namespace korvanix
