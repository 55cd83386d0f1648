/*
 * Checks ProgramAssembler and ProgramParameters against reference data produced with three.js and
 * on their own terms. Each case in program_reference.json must give the same cache key, the same
 * vertex and fragment prefixes, and shader bodies of equal length and FNV-1a 64 hash. Every
 * built-in shader id must assemble with no include, loop-unrolling or light-count placeholders
 * left in the text. Single parameters must yield their defines, cache keys must change only with
 * what changes the program, and unknown includes, shader ids, colour spaces and tone mappings must
 * be reported or fall back.
 */
#include "engine/render/ProgramAssembler.h"

#include "engine/core/Logger.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace korvanix::render {
namespace {

using testing::fnv1a64;
using testing::loadReference;
using testing::parametersFromThree;

// The first line where two texts differ, for readable failures.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    size_t line = 1;
    size_t start = 0;
    while (true) {
        const size_t endA = actual.find('\n', start);
        const size_t endE = expected.find('\n', start);
        const std::string a = actual.substr(start, endA == std::string::npos ? std::string::npos : endA - start);
        const std::string e = expected.substr(start, endE == std::string::npos ? std::string::npos : endE - start);
        // Comparing the line ends as well catches texts that differ only in where they stop, such
        // as "x" against "x\n".
        if (a != e || endA != endE) return "line " + std::to_string(line) + ":\n  ours:  " + a + "\n  three: " + e;
        // Reached only when both ends are npos, since unequal ends returned above.
        if (endA == std::string::npos) return "identical";
        start = endA + 1;
        ++line;
    }
}

// The output colour space is stored beside "parameters" in each case, not inside it, so it is
// filled in separately.
ProgramParameters referenceParameters(const nlohmann::ordered_json& c) {
    ProgramParameters p = parametersFromThree(c["parameters"]);
    p.rendererOutputColorSpace = c["rendererOutputColorSpace"].get<std::string>();
    return p;
}

// Every case of program_reference.json (made by program_reference.mjs from three's own WebGLPrograms and
// WebGLProgram): the same parameters give three's cache key, its prefixes character for character, and complete
// texts of the same length and hash.
TEST(ProgramAssembler, MatchesThreeForEveryReferenceCase) {
    const nlohmann::ordered_json reference = loadReference("program_reference.json");
    // A floor on the case count, so a nearly empty reference file fails rather than passing with
    // few checks.
    ASSERT_GE(reference["cases"].size(), 10u);
    for (const nlohmann::ordered_json& c : reference["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const ProgramParameters p = referenceParameters(c);
        EXPECT_EQ(p.cacheKey(), c["cacheKey"].get<std::string>());

        const AssembledProgram program = ProgramAssembler::assemble(p);
        ASSERT_TRUE(program.ok()) << program.error;
        const std::string vertexPrefix = c["vertexPrefix"].get<std::string>();
        const std::string fragmentPrefix = c["fragmentPrefix"].get<std::string>();
        // The streamed firstDifference text is only shown when the comparison fails, pointing at
        // the first differing line.
        EXPECT_EQ(program.prefixVertex, vertexPrefix) << firstDifference(program.prefixVertex, vertexPrefix);
        EXPECT_EQ(program.prefixFragment, fragmentPrefix) << firstDifference(program.prefixFragment, fragmentPrefix);
        // The bodies: resolved includes, substituted light counts, unrolled loops. A mismatch here is diffed with
        // `node tests/render/program_reference.mjs --full`.
        EXPECT_EQ(program.vertexShader.size(), c["vertexLength"].get<size_t>());
        // The reference stores only a length and a hash string for each body, so the body is
        // compared through fnv1a64's string form.
        EXPECT_EQ(fnv1a64(program.vertexShader), c["vertexHash"].get<std::string>());
        EXPECT_EQ(program.fragmentShader.size(), c["fragmentLength"].get<size_t>());
        EXPECT_EQ(fnv1a64(program.fragmentShader), c["fragmentHash"].get<std::string>());
    }
}

// Structural properties of every built-in program under a parameter set that turns on lights, shadows, loops and
// clipping: nothing of three's template syntax is left for the GLSL compiler to choke on.
TEST(ProgramAssembler, LeavesNoTemplateSyntaxInAnyLibraryProgram) {
    for (const char* id : {"basic", "lambert", "phong", "standard", "physical", "toon", "matcap", "normal", "points",
                           "dashed", "depth", "distance", "shadow", "sprite", "background", "backgroundCube", "cube",
                           "equirect"}) {
        SCOPED_TRACE(id);
        ProgramParameters p;
        p.shaderId = id;
        p.shaderType = "Test";
        p.numDirLights = 2;
        p.numPointLights = 1;
        p.numSpotLights = 2;
        p.numSpotLightShadows = 1;
        p.numDirLightShadows = 1;
        p.numHemiLights = 1;
        // Light, shadow and clipping counts are non-zero so that every placeholder substitution
        // and loop unroll in the templates is exercised.
        p.numClippingPlanes = 3;
        p.numClipIntersection = 1;
        p.shadowMapEnabled = true;
        p.toneMapping = ToneMapping::ACESFilmic;
        const AssembledProgram program = ProgramAssembler::assemble(p);
        ASSERT_TRUE(program.ok()) << program.error;
        for (const std::string* text : {&program.vertexShader, &program.fragmentShader}) {
            // rfind starting at position 0 can only match at the start, so this checks that the
            // text begins with the version line.
            EXPECT_EQ(text->rfind("#version 300 es\n", 0), 0u);
            EXPECT_EQ(text->find("#include"), std::string::npos);
            EXPECT_EQ(text->find("unroll_loop"), std::string::npos);
            EXPECT_EQ(text->find("UNROLLED_LOOP_INDEX"), std::string::npos);
            for (const char* name : {"NUM_DIR_LIGHTS", "NUM_POINT_LIGHTS", "NUM_SPOT_LIGHTS", "NUM_HEMI_LIGHTS",
                                     "NUM_DIR_LIGHT_SHADOWS", "NUM_SPOT_LIGHT_COORDS", "NUM_CLIPPING_PLANES",
                                     "UNION_CLIPPING_PLANES"})
                EXPECT_EQ(text->find(name), std::string::npos) << name;
        }
    }
}

TEST(ProgramAssembler, DefinesFollowTheParameters) {
    ProgramParameters p;
    p.shaderId = "physical";
    p.shaderType = "MeshPhysicalMaterial";
    p.shaderName = "Floor";
    // A value of nullopt is a false define and is omitted; an empty string still gives a define
    // with a trailing space, as checked below for STANDARD.
    p.defines = {{"STANDARD", ""}, {"PHYSICAL", ""}, {"OFF", std::nullopt}, {"COUNT", "4"}};
    p.map = true;
    p.mapUv = 2;
    // Called after mapUv is set, so the active UV sets include set 2 and the prefix gains USE_UV2.
    p.updateActiveUvSets();
    p.envMap = true;
    p.envMapMode = TextureMapping::CubeUVReflection;
    p.envMapCubeUVHeight = 256;
    p.fog = true;
    p.useFog = true;
    p.fogExp2 = true;
    p.shadowMapEnabled = true;
    p.shadowMapType = ShadowMapType::VSM;
    p.useDepthPacking = true;
    p.depthPacking = static_cast<int>(DepthPacking::RGBA);
    const AssembledProgram program = ProgramAssembler::assemble(p);
    ASSERT_TRUE(program.ok());

    const std::string& v = program.prefixVertex;
    const std::string& f = program.prefixFragment;
    EXPECT_NE(v.find("\n#define SHADER_NAME Floor\n"), std::string::npos);
    EXPECT_NE(v.find("\n#define COUNT 4\n"), std::string::npos);
    EXPECT_NE(v.find("\n#define STANDARD \n"), std::string::npos);
    EXPECT_EQ(v.find("OFF"), std::string::npos); // a false define is left out
    EXPECT_NE(v.find("\n#define MAP_UV uv2\n"), std::string::npos);
    EXPECT_NE(v.find("\n#define USE_UV2\n"), std::string::npos);
    EXPECT_NE(f.find("\n#define ENVMAP_TYPE_CUBE_UV\n"), std::string::npos);
    // From the 256 height: 0.002976190476190476 is 1/336 (3 × 112), 0.00390625 is 1/256, and the
    // max mip 6.0 is log2(256) − 2.
    EXPECT_NE(f.find("\n#define CUBEUV_TEXEL_WIDTH 0.002976190476190476\n"), std::string::npos);
    EXPECT_NE(f.find("\n#define CUBEUV_TEXEL_HEIGHT 0.00390625\n"), std::string::npos);
    EXPECT_NE(f.find("\n#define CUBEUV_MAX_MIP 6.0\n"), std::string::npos);
    EXPECT_NE(f.find("\n#define FOG_EXP2\n"), std::string::npos);
    EXPECT_NE(f.find("\n#define SHADOWMAP_TYPE_VSM\n"), std::string::npos);
    // The number is DepthPacking::RGBA cast to int above, written out as a plain integer.
    EXPECT_NE(f.find("\n#define DEPTH_PACKING 3201\n"), std::string::npos);
    // No tone mapping: neither the define nor its functions.
    EXPECT_EQ(f.find("TONE_MAPPING"), std::string::npos);
    // The expected output encoding uses an identity 3 x 3 matrix, so only the sRGB transfer
    // changes the colour.
    EXPECT_NE(f.find("return sRGBTransferOETF( vec4( value.rgb * mat3( 1.0000,-0.0000,-0.0000,-0.0000,1.0000,0.0000,"
                     "0.0000,0.0000,1.0000 ), value.a ) );"),
              std::string::npos);

    // PCFSoft has no define of its own in r182: its programs get the basic shadow define.
    p.shadowMapType = ShadowMapType::PCFSoft;
    EXPECT_NE(ProgramAssembler::assemble(p).prefixFragment.find("\n#define SHADOWMAP_TYPE_BASIC\n"),
              std::string::npos);
}

TEST(ProgramAssembler, CacheKeysSeparateWhatChangesTheProgram) {
    ProgramParameters base;
    base.shaderId = "standard";
    const std::string key = base.cacheKey();

    ProgramParameters lights = base;
    lights.numPointLights = 1;
    ProgramParameters fogLinear = base;
    fogLinear.fog = true;
    // Copied from fogLinear so that fogExp2 is the only field that differs between the two keys.
    ProgramParameters fogExp2 = fogLinear;
    fogExp2.fogExp2 = true;
    ProgramParameters name = base;
    name.shaderName = "a different material name"; // names do not split programs in three either

    EXPECT_NE(lights.cacheKey(), key);
    EXPECT_NE(fogLinear.cacheKey(), key);
    EXPECT_NE(fogExp2.cacheKey(), fogLinear.cacheKey());
    // shaderName only reaches the SHADER_NAME define and is left out of the key, so renaming a
    // material reuses its program.
    EXPECT_EQ(name.cacheKey(), key);
}

TEST(ProgramAssembler, ReportsUnknownIncludesAndPrograms) {
    ProgramParameters custom;
    custom.shaderType = "ShaderMaterial";
    custom.vertexShader = "void main() { gl_Position = vec4( 0.0 ); }\n";
    // <common> resolves, so the error must name the second include; its leading spaces show that
    // indented include lines are still recognised.
    custom.fragmentShader = "#include <common>\n  #include <no_such_chunk>\nvoid main() {}\n";
    AssembledProgram program = ProgramAssembler::assemble(custom);
    EXPECT_FALSE(program.ok());
    EXPECT_EQ(program.error, "Can not resolve #include <no_such_chunk>");

    ProgramParameters unknown;
    unknown.shaderId = "nope";
    EXPECT_FALSE(ProgramAssembler::assemble(unknown).ok());
}

TEST(ProgramAssembler, WarnsAboutUnsupportedOutputSettingsAndFallsBack) {
    LogCapture log;
    // An unsupported output colour space falls back to the linear transfer and logs a warning
    // naming the space.
    EXPECT_NE(ProgramAssembler::texelEncodingFunction("f", "display-p3").find("LinearTransferOETF"),
              std::string::npos);
    EXPECT_TRUE(log.contains("Unsupported color space: display-p3"));
    // 42 is not a listed tone mapping, so the function falls back to LinearToneMapping under the
    // given name.
    EXPECT_EQ(ProgramAssembler::toneMappingFunction("toneMapping", static_cast<ToneMapping>(42)),
              "vec3 toneMapping( vec3 color ) { return LinearToneMapping( color ); }");
    EXPECT_TRUE(log.contains("Unsupported toneMapping: 42"));
}

} // namespace
} // namespace korvanix::render
