#include "engine/render/scene/ShaderMaterial.h"

#include "engine/render/shaders/ShaderChunks.h"

namespace korvanix::render {

ShaderMaterial::ShaderMaterial(std::string vertex, std::string fragment)
    : vertexShader(std::move(vertex)), fragmentShader(std::move(fragment)) {
    forceSinglePass = true;
    if (vertexShader.empty()) vertexShader = std::string(ShaderChunks::get("default_vertex").value_or(""));
    if (fragmentShader.empty()) fragmentShader = std::string(ShaderChunks::get("default_fragment").value_or(""));
}

} // namespace korvanix::render
