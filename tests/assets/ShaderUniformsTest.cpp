/*
 * Checks parseShaderUniforms, which scans one or more shader sources for plain uniform
 * declarations. It returns each uniform once, with its name, GLSL type, optional array size and a
 * default value. Precision qualifiers, comments and uneven spacing are tolerated, while blocks,
 * comma lists, unterminated declarations and bad array sizes are skipped.
 */
#include "engine/assets/ShaderUniforms.h"

#include <gtest/gtest.h>

namespace korvanix::assets {
namespace {

// Formats each uniform as name:type, so a whole result can be compared as one vector.
std::vector<std::string> names(const std::vector<ShaderUniform>& uniforms) {
    std::vector<std::string> out;
    for (const auto& u : uniforms) out.push_back(u.name + ":" + u.type);
    return out;
}

TEST(ShaderUniformsTest, ReadsDeclarationsWithPrecisionArraysAndDefaults) {
    const char* code = R"(
        precision highp float;
        uniform float speed;
        uniform highp vec2 offset;
        uniform mediump vec3 tint ;
        uniform lowp vec4 edge;
        uniform int   count;
        uniform bool enabled;
        uniform mat3 uvTransform;
        uniform mat4 model;
        uniform sampler2D tex;
        uniform float weights[3];
        uniform samplerCube cube;
        void main() {}
    )";
    auto uniforms = parseShaderUniforms({code});
    EXPECT_EQ(names(uniforms), (std::vector<std::string>{"speed:float", "offset:vec2", "tint:vec3", "edge:vec4",
                                                         "count:int", "enabled:bool", "uvTransform:mat3", "model:mat4",
                                                         "tex:sampler2D", "weights:float", "cube:samplerCube"}));
    // Defaults: float, int and bool give 0, vectors give x/y/z/w objects of zeros, mat3 gives the
    // identity and mat4 gives sixteen entries. Samplers give null, and float weights[3] gives
    // three zeros.
    EXPECT_EQ(uniforms[0].value, Value(0));
    EXPECT_EQ(uniforms[1].value, Value::object({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(uniforms[3].value, Value::object({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 0}}));
    EXPECT_EQ(uniforms[5].value, Value(0));
    EXPECT_EQ(uniforms[6].value, Value::array({1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(uniforms[7].value.size(), 16u);
    EXPECT_TRUE(uniforms[8].value.isNull());
    EXPECT_EQ(uniforms[9].arraySize, 3);
    EXPECT_EQ(uniforms[9].value, Value::array({0, 0, 0}));
    // A non-array uniform carries no arraySize at all.
    EXPECT_FALSE(uniforms[0].arraySize);
}

TEST(ShaderUniformsTest, CommentsAreIgnoredAndDuplicatesReadOnce) {
    const char* vertex = R"(
        // uniform float commented;
        /* uniform vec3 blocked;
           uniform vec3 alsoBlocked; */
        uniform float time; // trailing comment
        uniform/**/float glued;
        uniform float time;
    )";
    const char* pixel = R"(
        uniform float time;
        uniform vec3 color;
    )";
    auto uniforms = parseShaderUniforms({vertex, pixel});
    // Results follow first appearance across all sources. time is taken once from the vertex code
    // despite its repeats there and in the pixel code, then come glued and color.
    EXPECT_EQ(names(uniforms), (std::vector<std::string>{"time:float", "glued:float", "color:vec3"}));
}

TEST(ShaderUniformsTest, OtherFormsAreNotCustomUniforms) {
    const char* code = R"(
        uniform Block { float a; } block;
        uniform float a, b;
        uniform float noSemicolon
        uniform float huge[100000];
        uniform float zero[0];
        uniform float bad[x];
        float uniformish;
        uniform vec2 last;)";
    // Only the last declaration is read, even though the source ends right after its semicolon.
    EXPECT_EQ(names(parseShaderUniforms({code})), (std::vector<std::string>{"last:vec2"}));
    // Truncated declarations and an empty source yield nothing.
    EXPECT_TRUE(parseShaderUniforms({"uniform", "uniform float", "uniform float x[", ""}).empty());
    // An unterminated block comment swallows the rest.
    EXPECT_TRUE(parseShaderUniforms({"/* uniform float x;"}).empty());
}

} // namespace
} // namespace korvanix::assets
