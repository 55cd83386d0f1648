#include "engine/render/shaders/ShaderChunks.h"
#include "engine/render/shaders/ShaderLib.h"
#include "engine/render/shaders/ShaderPreprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace korvanix::render {
namespace {

TEST(ShaderChunks, HoldsThreesChunksByName) {
    EXPECT_EQ(ShaderChunks::threeVersion(), "0.182.0");
    const auto names = ShaderChunks::names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    // three r182: 107 chunks plus a vertex and a fragment text for each of 17 library files.
    EXPECT_EQ(names.size(), 107u + 2 * 17);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](std::string_view n) { return n.ends_with("_frag"); }), 17);

    const auto common = ShaderChunks::get("common");
    ASSERT_TRUE(common);
    EXPECT_EQ(common->rfind("\n#define PI 3.141592653589793\n", 0), 0u);
    EXPECT_TRUE(ShaderChunks::get("meshphysical_frag"));
    EXPECT_FALSE(ShaderChunks::get("no_such_chunk"));
    EXPECT_FALSE(ShaderChunks::get(""));
    // Non-ASCII text inside comments survives the embedding (UTF-8 bytes, as three's strings hold them).
    const auto hash = ShaderChunks::get("alphahash_pars_fragment");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(std::any_of(hash->begin(), hash->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

TEST(ShaderLib, FindsProgramsByIdAndByFileName) {
    const ShaderLibProgram* physical = ShaderLib::get("physical");
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(ShaderLib::get("meshphysical"), physical);
    EXPECT_EQ(physical->fragmentShader, *ShaderChunks::get("meshphysical_frag"));

    const ShaderLibProgram* standard = ShaderLib::get("standard");
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->vertexShader, physical->vertexShader);
    EXPECT_LT(standard->uniforms.size(), physical->uniforms.size());

    EXPECT_EQ(ShaderLib::get("linedashed"), ShaderLib::get("dashed"));
    EXPECT_EQ(ShaderLib::get("cube")->vertexShader, *ShaderChunks::get("cube_vert"));
    EXPECT_EQ(ShaderLib::get("nope"), nullptr);
    EXPECT_EQ(ShaderLib::ids().size(), 18u);

    // The variance shadow map blur lives outside the library and the chunks.
    const auto vsm = ShaderLib::internalProgram("vsm");
    ASSERT_TRUE(vsm);
    EXPECT_NE(vsm->fragmentShader.find("squared_mean"), std::string_view::npos);
    EXPECT_FALSE(ShaderChunks::get("vsm_frag"));
    EXPECT_FALSE(ShaderLib::internalProgram("physical"));

    // DFG table: 16 x 16 texels of (scale, bias) half floats, first and last values as in three's table.
    const auto lut = ShaderLib::dfgLut();
    ASSERT_EQ(lut.size(), size_t(ShaderLib::kDfgLutSize * ShaderLib::kDfgLutSize * 2));
    EXPECT_EQ(lut[0], 0x30b5);
    EXPECT_EQ(lut[lut.size() - 2], 0x3586);
}

TEST(ShaderLib, KeepsUniformDefaults) {
    const ShaderLibProgram* phong = ShaderLib::get("phong");
    ASSERT_NE(phong, nullptr);
    auto find = [&](std::string_view name) -> const ShaderLibUniform* {
        for (const ShaderLibUniform& u : phong->uniforms)
            if (u.name == name) return &u;
        return nullptr;
    };
    // Colours are given in sRGB hex and stored linear: 0x11 / 255 through the sRGB decoding curve.
    const ShaderLibUniform* specular = find("specular");
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(specular->kind, UniformKind::Color);
    ASSERT_EQ(specular->value.size(), 3u);
    const double c = 17.0 / 255.0;
    EXPECT_NEAR(specular->value[0], std::pow(c * 0.9478672986 + 0.0521327014, 2.4), 1e-12);

    EXPECT_EQ(find("shininess")->value[0], 30.0);
    EXPECT_EQ(find("map")->kind, UniformKind::Texture);
    EXPECT_EQ(find("pointLights")->kind, UniformKind::Array);
    const ShaderLibUniform* transform = find("mapTransform");
    ASSERT_EQ(transform->value.size(), 9u);
    EXPECT_EQ(transform->value[0], 1.0);
    EXPECT_EQ(transform->value[1], 0.0);
    EXPECT_EQ(phong->uniforms.front().name, "diffuse"); // declaration order kept
}

TEST(ShaderPreprocessor, ResolvesIncludesAsThreeDoes) {
    const std::string packing(*ShaderChunks::get("packing"));
    struct Case {
        const char* source;
        std::string expected;
    };
    const Case cases[] = {
        // Indentation before the directive goes with it; the rest of the line stays.
        {"a\n\t  #include <packing> // tail\nb", "a\n" + packing + " // tail\nb"},
        {"#include <packing>", packing},
        {"#include    <packing>\n", packing + "\n"},
        // Not at a line start, no space before '<', or a tab before '<': left alone.
        {"x #include <packing>\n", "x #include <packing>\n"},
        {"#include<packing>\n", "#include<packing>\n"},
        {"#include\t<packing>\n", "#include\t<packing>\n"},
        {"\r#include <packing>", "\r" + packing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ShaderTextResult result = ShaderPreprocessor::resolveIncludes(c.source);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.text, c.expected);
    }

    // Nested: lights_fragment_begin has no includes of its own but meshphong_frag includes many chunks that do.
    for (const std::string_view id : ShaderLib::ids()) {
        const ShaderLibProgram* program = ShaderLib::get(id);
        for (std::string_view text : {program->vertexShader, program->fragmentShader}) {
            const ShaderTextResult result = ShaderPreprocessor::resolveIncludes(text);
            ASSERT_TRUE(result.ok()) << id << ": " << result.error;
            EXPECT_EQ(result.text.find("#include"), std::string::npos) << id;
        }
    }

    const ShaderTextResult missing = ShaderPreprocessor::resolveIncludes("void f();\n#include <fog_nope>\n");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error, "Can not resolve #include <fog_nope>");
    EXPECT_TRUE(missing.text.empty());
}

TEST(ShaderPreprocessor, UnrollsLoopsAsThreeDoes) {
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"#pragma unroll_loop_start\nfor ( int i = 0; i < 3; i ++ ) {\n\tx[ i ] = y[i];\n}\n#pragma unroll_loop_end",
         "\n\tx[ 0 ] = y[ 0 ];\n\n\tx[ 1 ] = y[ 1 ];\n\n\tx[ 2 ] = y[ 2 ];\n"},
        {"a #pragma unroll_loop_start for(int i=1;i<3;i++){ f( UNROLLED_LOOP_INDEX, [ i] ); } #pragma unroll_loop_end b",
         "a  f( 1, [ 1 ] );  f( 2, [ 2 ] );  b"},
        // An empty range leaves nothing; a body ends at the first '}' that the end pragma follows.
        {"#pragma unroll_loop_start for ( int i = 2; i < 2; i ++ ) { x; } #pragma unroll_loop_end", ""},
        {"#pragma unroll_loop_start for ( int i = 0; i < 2; i ++ ) { if ( a ) { b[ i ]; } } #pragma unroll_loop_end",
         " if ( a ) { b[ 0 ]; }  if ( a ) { b[ 1 ]; } "},
        // Bounds that are not numbers (light counts not yet substituted) and a missing end: left alone.
        {"#pragma unroll_loop_start for ( int i = 0; i < N; i ++ ) { x; } #pragma unroll_loop_end",
         "#pragma unroll_loop_start for ( int i = 0; i < N; i ++ ) { x; } #pragma unroll_loop_end"},
        {"#pragma unroll_loop_start for ( int i = 0; i < 2; i ++ ) { x; }", 
         "#pragma unroll_loop_start for ( int i = 0; i < 2; i ++ ) { x; }"},
        // `}` glued to the end pragma is no match (\s+ needs a space); `[ j ]` is not the loop index.
        {"#pragma unroll_loop_start for ( int i = 0; i < 1; i ++ ) { x[ j ]; }#pragma unroll_loop_end",
         "#pragma unroll_loop_start for ( int i = 0; i < 1; i ++ ) { x[ j ]; }#pragma unroll_loop_end"},
        // Two loops, each expanded.
        {"#pragma unroll_loop_start for ( int i = 0; i < 1; i ++ ) { a[ i ]; } #pragma unroll_loop_end|"
         "#pragma unroll_loop_start for ( int i = 0; i < 2; i ++ ) { b; } #pragma unroll_loop_end",
         " a[ 0 ]; | b;  b; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const ShaderTextResult result = ShaderPreprocessor::unrollLoops(c.source);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.text, c.expected);
    }

    const ShaderTextResult huge = ShaderPreprocessor::unrollLoops(
        "#pragma unroll_loop_start for ( int i = 0; i < 99999999999; i ++ ) { x; } #pragma unroll_loop_end");
    EXPECT_FALSE(huge.ok());
}

} // namespace
} // namespace korvanix::render
