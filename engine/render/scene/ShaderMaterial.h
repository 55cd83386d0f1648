#pragma once
// A material with its own GLSL (three's ShaderMaterial and RawShaderMaterial). ShaderMaterial code gets the
// renderer's prefix (built-in uniforms and attributes, `#include <...>` of three's chunks, GLSL 3 conversion);
// RawShaderMaterial code is taken as written. Uniform values are set by name; the built-in ones (matrices,
// camera, lights when `lights` is on) are set by the renderer. GL-free; main thread.

#include "engine/render/scene/Material.h"
#include "engine/render/scene/UniformValue.h"

#include <string>

namespace korvanix::render {

class ShaderMaterial : public Material {
public:
    // Empty texts stand for three's default shaders (a plain projection and a red fragment).
    explicit ShaderMaterial(std::string vertexShader = {}, std::string fragmentShader = {});

    MaterialKind kind() const override { return MaterialKind::Shader; }
    std::string_view type() const override { return "ShaderMaterial"; }
    virtual bool isRaw() const { return false; }

    std::string vertexShader;
    std::string fragmentShader;
    UniformValues uniforms;
    // Whether the scene's lights are fed into the program's light uniforms (which the code must declare).
    bool lights = false;
    bool fog = false;
    bool clipping = false;
    // "" (as written), kGlsl1 or kGlsl3.
    std::string glslVersion;
    // The attribute bound to location 0, if any.
    std::string index0AttributeName;
    // Set to upload the uniforms again although the material did not change.
    bool uniformsNeedUpdate = false;
    // An environment map the program is specialised for (its mapping and size become defines), as three's
    // background box material has one; none for ordinary shader code.
    std::shared_ptr<Texture> envMap;
};

class RawShaderMaterial : public ShaderMaterial {
public:
    using ShaderMaterial::ShaderMaterial;
    std::string_view type() const override { return "RawShaderMaterial"; }
    bool isRaw() const override { return true; }
};

} // namespace korvanix::render
