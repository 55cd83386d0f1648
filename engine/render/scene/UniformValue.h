#pragma once
// The value of one shader uniform as materials hold it (three's `{ value }` objects): numbers, vectors, matrices,
// float and vec3 arrays, or a texture. The renderer converts to the GLSL type the program declares (a number for
// an int or bool uniform, for example). GL-free.

#include "engine/render/scene/SceneMath.h"
#include "engine/render/scene/Texture.h"

#include <glm/vec2.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace korvanix::render {

using UniformValue = std::variant<std::monostate, double, int, bool, glm::dvec2, Vec3, Vec4, Mat3, Mat4,
                                  std::vector<double>, std::vector<Vec3>, std::shared_ptr<Texture>>;

// Uniforms by GLSL name. Element addresses stay valid while entries are only added (the renderer keeps pointers
// to them between draws).
using UniformValues = std::unordered_map<std::string, UniformValue>;

} // namespace korvanix::render
