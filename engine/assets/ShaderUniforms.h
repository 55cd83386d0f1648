#pragma once
// The uniforms a custom shader declares, read from its GLSL text: after block and line comments are removed,
// every declaration "uniform [lowp|mediump|highp] <type> <name>[<size>];" becomes a record with the GLSL type
// name and a default value: 0 for float, int and bool; zero vectors {x, y[, z[, w]]} for vec2 to vec4; identity
// matrices (column-major number lists) for mat3 and mat4; null for other types (samplers); for an array, a list
// of that many copies. A name declared twice (or in both the vertex and the pixel code) is read once. Other forms
// (blocks, several names in one declaration) are not custom uniforms. Pure functions, any thread.

#include "engine/core/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::assets {

struct ShaderUniform {
    std::string name;
    std::string type;  // the GLSL type name
    Value value;       // the default value
    bool internal = false;
    std::optional<int> arraySize;
};

// Arrays larger than this are not turned into custom fields (logged); GL drivers allow far fewer anyway.
inline constexpr int kMaxUniformArraySize = 4096;

// The text without /* */ and // comments (each replaced by a space, so tokens on either side stay apart).
std::string stripGlslComments(std::string_view code);
// The uniforms of the codes in order of declaration; later duplicates are skipped.
std::vector<ShaderUniform> parseShaderUniforms(const std::vector<std::string_view>& codes);
// The default value of a uniform of `type` (see above).
Value defaultUniformValue(std::string_view type);

} // namespace korvanix::assets
