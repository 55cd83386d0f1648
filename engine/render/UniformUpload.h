#pragma once
// Uploads of the uniforms three's WebGLRenderer sets for every draw: the built-in material defaults of a shader
// library program, the camera's, the object's and the lights'. Act on the program in use (GlProgram::use()).
// GL work: main thread.

#include "engine/render/GlProgram.h"
#include "engine/render/LightsState.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/shaders/ShaderLib.h"

namespace korvanix::render {

// Every non-texture, non-array uniform of the library program at its default value.
void setShaderLibDefaults(const GlProgram& program, const ShaderLibProgram& library);
// projectionMatrix, viewMatrix, cameraPosition, isOrthographic. The camera's world matrices must be current.
void setCameraUniforms(const GlProgram& program, const Camera& camera);
// modelMatrix, modelViewMatrix and normalMatrix of the object, stored on the node as three stores them.
void setObjectUniforms(const GlProgram& program, Node& object, const Camera& camera);
// ambientLightColor, lightProbe and the light struct arrays (after LightsState::setupView for this camera).
void setLightUniforms(const GlProgram& program, const LightsState& lights);

} // namespace korvanix::render
