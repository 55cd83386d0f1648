// Compiles and links the assembled programs on a real GL context: the texts three would give WebGL 2 must be
// accepted by our contexts too.

#include "engine/core/Logger.h"
#include "engine/render/ProgramCache.h"
#include "tests/render/GlTestContext.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

using testing::GlApi;
using testing::GlTestContext;

// Each test runs once for every GL flavour listed in the instantiation below, and each run gets a
// fresh context from SetUp.
class ProgramCompile : public ::testing::TestWithParam<GlApi> {
protected:
    void SetUp() override {
        mContext = std::make_unique<GlTestContext>(GetParam());
        // If a context cannot be created, the test is skipped rather than failed, and the skip
        // reports the API name and the context's error; every test body assumes a working context.
        if (!mContext->ready()) GTEST_SKIP() << testing::glApiName(GetParam()) << ": " << mContext->error();
    }
    std::unique_ptr<GlTestContext> mContext;
};

// Each reference case goes through the same acquire path the renderer uses, and gl() is where the
// GL program comes from, so a null result or a failed link is reported per case along with all
// three logs.
TEST_P(ProgramCompile, EveryReferenceProgramLinks) {
    const nlohmann::ordered_json reference = testing::loadReference("program_reference.json");
    LogCapture log;
    ProgramCache cache;
    for (const nlohmann::ordered_json& c : reference["cases"]) {
        const std::string name = c["name"].get<std::string>();
        SCOPED_TRACE(name);
        // The reference stores three's parameter object; parametersFromThree maps it onto
        // ProgramParameters before the cache builds the key and assembles the code.
        ProgramParameters p = testing::parametersFromThree(c["parameters"]);
        ShaderProgram* program = cache.acquire(std::move(p));
        GlProgram* gl = program->gl();
        ASSERT_NE(gl, nullptr);
        EXPECT_TRUE(gl->runnable()) << gl->vertexLog() << "\n" << gl->fragmentLog() << "\n" << gl->programLog();
        // A program that did not link has no useful locations, so its location checks are skipped
        // to keep the report to the real failure.
        if (!gl->runnable()) continue;
        // A location of -1 means the name is not an active attribute or uniform of the linked
        // program, so these checks show the assembled prefix declared these names and they stayed
        // in use.
        EXPECT_GE(gl->attributeLocation("position"), 0);
        EXPECT_GE(gl->uniformLocation("projectionMatrix"), 0);
    }
    // LogCapture spans the whole loop, so an error logged by any case fails this single check at
    // the end.
    EXPECT_EQ(log.countAt(LogLevel::Error), 0u);
}

// These counts set the sizes of the light and shadow arrays in the assembled code, so the last
// check expects pointLights[2] to be absent with numPointLights at 2.
TEST_P(ProgramCompile, LightArraysBecomeActiveUniforms) {
    ProgramCache cache;
    ProgramParameters p;
    p.shaderId = "standard";
    p.shaderType = "MeshStandardMaterial";
    p.defines = {{"STANDARD", ""}};
    p.numDirLights = 1;
    p.numPointLights = 2;
    p.numDirLightShadows = 1;
    p.shadowMapEnabled = true;
    p.toneMapping = ToneMapping::ACESFilmic;
    GlProgram* gl = cache.acquire(p)->gl();
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(gl->runnable()) << gl->fragmentLog();
    EXPECT_GE(gl->uniformLocation("directionalLights[0].direction"), 0);
    EXPECT_GE(gl->uniformLocation("pointLights[1].color"), 0);
    EXPECT_GE(gl->uniformLocation("directionalShadowMap[0]"), 0);
    EXPECT_GE(gl->uniformLocation("toneMappingExposure"), 0);
    EXPECT_EQ(gl->uniformLocation("pointLights[2].color"), -1);
}

TEST_P(ProgramCompile, ReportsCompileErrorsWithTheOffendingLines) {
    LogCapture log;
    ProgramCache cache;
    ProgramParameters p;
    p.shaderType = "ShaderMaterial";
    p.shaderName = "Broken";
    p.vertexShader = "void main() { gl_Position = vec4( position, 1.0 ); }\n";
    p.fragmentShader = "void main() { gl_FragColor = vec4( undefinedThing ); }\n";
    GlProgram* gl = cache.acquire(p)->gl();
    ASSERT_NE(gl, nullptr);
    EXPECT_FALSE(gl->runnable());
    EXPECT_NE(gl->fragmentLog().find("undefinedThing"), std::string::npos);
    // Exactly one shader-error message per failed program; the next two checks expect it to carry
    // the material name and the offending source line.
    EXPECT_EQ(log.count("THREE.WebGLProgram: Shader Error"), 1u);
    EXPECT_TRUE(log.contains("Material Name: Broken"));
    EXPECT_TRUE(log.contains("gl_FragColor = vec4( undefinedThing );"));

    // compileLog compiles a single stage on its own and returns the driver's log, so an empty
    // string means the code was accepted.
    EXPECT_EQ(GlProgram::compileLog(GL_FRAGMENT_SHADER, "#version 300 es\nprecision highp float;\nout vec4 c;\n"
                                                        "void main() { c = vec4(1.0); }\n"),
              "");
    EXPECT_NE(GlProgram::compileLog(GL_FRAGMENT_SHADER, "#version 300 es\nvoid main() { nope(); }\n"), "");

    // Code without a #version line is GLSL ES 1.00, as WebGL takes it, on both kinds of context; errors keep the
    // author's line numbers.
    EXPECT_EQ(GlProgram::compileLog(GL_FRAGMENT_SHADER,
                                    "// a comment first\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"),
              "");
    const std::string errors =
        GlProgram::compileLog(GL_FRAGMENT_SHADER, "precision mediump float;\n\nvoid main() { nope(); }\n");
    EXPECT_NE(errors.find("0:3"), std::string::npos) << errors;
}

// The name lambda gives readable instance names such as EveryReferenceProgramLinks/Gles in place
// of numeric indices.
INSTANTIATE_TEST_SUITE_P(Contexts, ProgramCompile, ::testing::Values(GlApi::Gles, GlApi::DesktopCore),
                         [](const ::testing::TestParamInfo<GlApi>& info) {
                             return info.param == GlApi::Gles ? std::string("Gles") : std::string("DesktopCore");
                         });

} // namespace
} // namespace korvanix::render
