#pragma once
// A linked GL program made from assembled shader texts, with its active uniforms and attributes. GL work: create,
// use and destroy it on the thread whose context is current (the main thread).

#include "engine/render/ProgramAssembler.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

namespace korvanix::render {

struct GlActiveUniform {
    std::string name; // as GL reports it: "pointLights[0].color", "boneMatrices[0]"
    GLenum type = 0;
    GLint size = 0;
    GLint location = -1;
};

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
    bool runnable() const { return mRunnable; }
    const std::string& programLog() const { return mProgramLog; }
    const std::string& vertexLog() const { return mVertexLog; }
    const std::string& fragmentLog() const { return mFragmentLog; }

    const std::vector<GlActiveUniform>& uniforms() const { return mUniforms; }
    const std::vector<GlActiveAttribute>& attributes() const { return mAttributes; }
    // -1 when the program has no such active uniform / attribute.
    GLint uniformLocation(std::string_view name) const;
    GLint attributeLocation(std::string_view name) const;

    // Compiles one shader and returns its info log, empty when it compiled; for checking code without a program.
    static std::string compileLog(GLenum stage, const std::string& source);

private:
    GlProgram() = default;

    GLuint mProgram = 0;
    bool mRunnable = false;
    std::string mProgramLog;
    std::string mVertexLog;
    std::string mFragmentLog;
    std::vector<GlActiveUniform> mUniforms;
    std::vector<GlActiveAttribute> mAttributes;
};

} // namespace korvanix::render
