/*
 * Builds a shader material from vertex and fragment texts and marks it single-pass. Any text left
 * empty is filled from the shader library's "default" internal program, when that program exists.
 */
#include "engine/render/scene/ShaderMaterial.h"

#include "engine/render/shaders/ShaderLib.h"

namespace korvanix::render {

ShaderMaterial::ShaderMaterial(std::string vertex, std::string fragment)
    : vertexShader(std::move(vertex)), fragmentShader(std::move(fragment)) {
    forceSinglePass = true;
    // three's default_vertex and default_fragment: a plain projection and red.
    const auto defaults = ShaderLib::internalProgram("default");
    // A non-empty text is kept as given. If the library has no "default" program, an empty text
    // stays empty.
    if (vertexShader.empty() && defaults) vertexShader = std::string(defaults->vertexShader);
    if (fragmentShader.empty() && defaults) fragmentShader = std::string(defaults->fragmentShader);
}

} // namespace korvanix::render
