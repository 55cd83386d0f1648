#pragma once
// The uniform values of built-in materials, kept by the renderer per material: initialised with the shader
// library's defaults and refreshed from the material's properties as three.js r182's WebGLMaterials does
// (refreshMaterialUniforms, refreshFogUniforms). GL-free; main thread.

#include "engine/render/UniformTable.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/UniformValue.h"

namespace korvanix::render {

// The shader library's uniform defaults of a library program ("physical"), textures empty; light arrays are
// not included (the renderer uploads those from LightsState).
UniformValues shaderLibUniformValues(std::string_view shaderId);
// The same as a table, for the renderer's per-material copies.
UniformTable shaderLibUniformTable(std::string_view shaderId);

struct MaterialRefresh {
    const Texture* envMap = nullptr;              // the environment map the program was chosen with
    std::shared_ptr<Texture> envMapTexture;       // the same, shared
    Euler envMapRotation;                         // the material's, or the scene's for the scene's environment
    std::shared_ptr<Texture> transmissionTexture; // the transmission pass's picture, if drawn
    int transmissionWidth = 0;
    int transmissionHeight = 0;
    double pixelRatio = 1; // the surface's (points sizes are in pixels)
    double height = 0;     // the surface's height in layout pixels (points sizes scale with it)
};

void refreshMaterialUniforms(UniformTable& uniforms, const Material& material, const MaterialRefresh& refresh);
// Into a shader material's own uniforms, or into a built-in material's table.
void refreshFogUniforms(UniformValues& uniforms, const Fog& fog, bool outputSrgb);
void refreshFogUniforms(UniformTable& uniforms, const Fog& fog, bool outputSrgb);

// three's Color.convertLinearToSRGB for one component.
double linearToSrgb(double c);

} // namespace korvanix::render
