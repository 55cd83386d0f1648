#pragma once
// The program parameters of one draw, derived from its material, geometry, the lights and the renderer's state
// exactly as three.js r182's WebGLPrograms.getParameters derives them (the resulting cache keys are equal to
// three's character for character). GL-free; main thread.

#include "engine/render/LightsState.h"
#include "engine/render/ProgramParameters.h"
#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/Texture.h"

#include <string>

namespace korvanix::render {

// What getParameters reads from the renderer and the scene besides the material and geometry.
struct ProgramContext {
    const LightsState* lights = nullptr; // counts; none: no lights
    bool hasShadowCasters = false;       // some light of the draw casts a shadow (three's shadowsArray)
    bool shadowMapEnabled = false;
    ShadowMapType shadowMapType = ShadowMapType::PCF;
    std::string outputColorSpace = std::string(kSrgbColorSpace); // the renderer's
    bool renderingToTarget = false; // into a render target: linear output, no tone mapping
    ToneMapping toneMapping = ToneMapping::None;
    const Fog* fog = nullptr;
    const Texture* environment = nullptr; // the scene's (standard and physical materials only)
    std::string precision = "highp";
    int numClippingPlanes = 0;
    int numClipIntersection = 0;
    bool objectIsPoints = false; // the object is drawn as points (texture coordinates come from gl_PointCoord)
    bool skinning = false;       // the object is a skinned mesh
};

// The environment map a material is drawn with: its own, else the scene's for standard and physical materials;
// nullptr when neither is usable (only pre-filtered CubeUV maps and cube maps are; the renderer hands a scene's
// equirectangular environment over in its pre-filtered form).
const Texture* effectiveEnvMap(const Material& material, const Texture* sceneEnvironment);

ProgramParameters materialProgramParameters(const Material& material, const BufferGeometry& geometry,
                                            const ProgramContext& context);

} // namespace korvanix::render
