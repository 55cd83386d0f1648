#pragma once
// A linked GL program made from assembled shader texts, with its active uniforms and attributes. GL work: create,
// use and destroy it on the thread whose context is current (the main thread).

#include "engine/render/ProgramAssembler.h"

#include "engine/render/scene/SceneMath.h"
#include "engine/render/scene/UniformValue.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

struct GlActiveUniform {
    std::string name; // as GL reports it: "pointLights[0].color", "boneMatrices[0]"
    GLenum type = 0;
    GLint size = 0;
    GLint location = -1;
    // Samplers: the texture unit of the first element; an array takes `size` units from there. -1 otherwise.
    int unit = -1;
    // The name without a trailing "[0]" ("boneMatrices"); for struct members the whole name.
    std::string baseName;
};

// Locations of the uniforms the renderer sets on every program that has them (-1: not active).
struct GlBuiltinUniforms {
    GLint projectionMatrix = -1;
    GLint viewMatrix = -1;
    GLint cameraPosition = -1;
    GLint isOrthographic = -1;
    GLint modelMatrix = -1;
    GLint modelViewMatrix = -1;
    GLint normalMatrix = -1;
    GLint toneMappingExposure = -1;
    GLint receiveShadow = -1;
    GLint logDepthBufFC = -1;
    // Sampler arrays the renderer binds for every draw: indices into GlProgram::uniforms(), -1 when not active.
    int directionalShadowMap = -1;
    int spotShadowMap = -1;
    int pointShadowMap = -1;
    int spotLightMap = -1;
};

// Whether a GL uniform type is a sampler.
bool isSamplerType(GLenum type);

struct GlActiveAttribute {
    std::string name;
    GLenum type = 0;
    GLint location = -1;
    int locationSize = 1; // 2, 3 or 4 for matrix attributes
};

class GlProgram {
public:
    // Compiles and links. `index0Attribute` (when not empty) is bound to location 0, as three does for programs
    // whose position is displaced by morph targets. A program that fails to compile or link still exists (not
    // runnable) and its logs say why; the failure is logged once in three's format with the material's name and
    // type.
    static std::unique_ptr<GlProgram> create(const AssembledProgram& source, const std::string& index0Attribute,
                                             const std::string& materialName, const std::string& materialType);
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    GLuint handle() const { return mProgram; }
    // Unique among all programs ever made (GL may reuse handles of deleted programs).
    uint64_t serial() const { return mSerial; }
    bool runnable() const { return mRunnable; }
    const std::string& programLog() const { return mProgramLog; }
    const std::string& vertexLog() const { return mVertexLog; }
    const std::string& fragmentLog() const { return mFragmentLog; }

    const std::vector<GlActiveUniform>& uniforms() const { return mUniforms; }
    const GlBuiltinUniforms& builtins() const { return mBuiltins; }
    // The active uniform of that name (either form of an array name), or nullptr.
    const GlActiveUniform* uniform(std::string_view name) const;
    const std::vector<GlActiveAttribute>& attributes() const { return mAttributes; }
    // -1 when the program has no such active uniform / attribute.
    GLint uniformLocation(std::string_view name) const;
    GLint attributeLocation(std::string_view name) const;

    // glUseProgram; the setters below act on the program in use.
    void use() const;
    // Uniform setters by GLSL name ("diffuse", "pointLights[1].color", "boneMatrices" or "boneMatrices[0]").
    // Doubles go to the GPU as floats. False when the program has no such active uniform (the compiler may
    // have removed an unused one), which is not an error.
    bool setUniform(std::string_view name, double value) const;
    bool setUniform(std::string_view name, int value) const;
    bool setUniform(std::string_view name, bool value) const;
    bool setUniform(std::string_view name, const glm::dvec2& value) const;
    bool setUniform(std::string_view name, const Vec3& value) const;
    bool setUniform(std::string_view name, const Vec4& value) const;
    bool setUniform(std::string_view name, const Mat3& value) const;
    bool setUniform(std::string_view name, const Mat4& value) const;

    // Uploads a value to a uniform of the program in use, converted to the uniform's GLSL type (a number for an
    // int or bool, a float array for an array). Textures are bound by the renderer, not here. False when the
    // value does not fit the uniform's type.
    bool setValue(const GlActiveUniform& uniform, const UniformValue& value) const;

    // Uploads by location to the program in use. An upload of the value the location already holds (the last one
    // given through these functions or the setters above) is skipped, as three's per-uniform cache skips it: it
    // saves the driver's copy of the whole uniform block at the next draw. All value uploads to this program go
    // through here (samplers' units are fixed at link time).
    void upload1f(GLint location, float value) const;
    void upload1i(GLint location, int value) const;
    void upload2f(GLint location, float x, float y) const;
    void upload3f(GLint location, float x, float y, float z) const;
    void upload4f(GLint location, float x, float y, float z, float w) const;
    void uploadMatrix3(GLint location, const Mat3& value) const;
    void uploadMatrix4(GLint location, const Mat4& value) const;
    // Column-major floats, 9 and 16.
    void uploadMatrix3(GLint location, const float* values) const;
    void uploadMatrix4(GLint location, const float* values) const;
    void upload1fv(GLint location, int count, const float* values) const;
    void upload3fv(GLint location, int count, const float* values) const;

    // Compiles one shader and returns its info log, empty when it compiled; for checking code without a program.
    static std::string compileLog(GLenum stage, const std::string& source);

private:
    GlProgram() = default;
    // Whether an upload of these bytes to `location` can be skipped (it holds them already, or it is -1);
    // remembers them otherwise.
    bool holds(GLint location, const void* data, size_t bytes) const;

    GLuint mProgram = 0;
    uint64_t mSerial = 0;
    bool mRunnable = false;
    // Active uniforms by name, plus array elements ("lightProbe[3]") looked up in GL on first use.
    mutable std::unordered_map<std::string, GLint> mLocations;
    // The bytes last uploaded, by location (GL's locations are small integers; larger ones are not cached): a
    // span of mUploadedWords per location.
    struct UploadedValue {
        uint32_t offset = 0;
        uint32_t words = 0; // 0: nothing uploaded yet
    };
    mutable std::vector<UploadedValue> mUploaded;
    mutable std::vector<uint32_t> mUploadedWords;
    std::string mProgramLog;
    std::string mVertexLog;
    std::string mFragmentLog;
    std::vector<GlActiveUniform> mUniforms;
    std::unordered_map<std::string, size_t> mUniformIndex; // both names of arrays
    GlBuiltinUniforms mBuiltins;
    std::vector<GlActiveAttribute> mAttributes;
};

} // namespace korvanix::render
