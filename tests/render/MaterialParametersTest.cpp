// Program parameters derived from materials, geometry, lights and renderer settings, against what three.js r182's
// WebGLPrograms.getParameters derived for the same inputs (program_reference.json, made by
// program_reference.mjs): equal cache keys and equal program prefixes.

#include "engine/render/MaterialParameters.h"
#include "engine/render/ProgramAssembler.h"
#include "engine/render/ProgramCache.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace korvanix::render {
namespace {

using testing::loadReference;

// Gives a blank texture with only its uv channel set. The channel numbers reach the compared
// prefixes: in basic_map_fog_alpha the map uses channel 0 and the alphaMap channel 1.
std::shared_ptr<Texture> texture(int channel) {
    auto t = std::make_shared<Texture>();
    t->channel = channel;
    return t;
}

// Marks the texture as a cube. The default CubeReflection mapping is used by most cases, and the
// phong case passes CubeRefraction instead.
std::shared_ptr<Texture> cubeTexture(TextureMapping mapping = TextureMapping::CubeReflection) {
    auto t = std::make_shared<Texture>();
    t->isCube = true;
    t->mapping = mapping;
    return t;
}

// Real lights whose gathered counts are those of the reference's stand-in light state.
struct Lights {
    // Holds the lights, because gather hands setup only raw pointers.
    std::vector<std::shared_ptr<Light>> owned;
    LightsState state;
    // The OR of castShadow over every added light. The test loop copies it into
    // context.hasShadowCasters.
    bool anyShadow = false;

    // setCastShadow is called even with false, so each light's shadow flag is set explicitly. add
    // returns *this so that calls can be chained.
    Lights& add(std::shared_ptr<Light> light, bool castShadow = false) {
        light->setCastShadow(castShadow);
        anyShadow = anyShadow || castShadow;
        owned.push_back(std::move(light));
        return *this;
    }
    // Reruns setup over all owned lights on each call. It returns a pointer into this struct's own
    // state, so the pointer is valid only while the enclosing Case lives, which is one loop
    // iteration.
    const LightsState* gather() {
        std::vector<const Light*> lights;
        for (const auto& light : owned) lights.push_back(light.get());
        state.setup(lights);
        return &state;
    }
};

struct Case {
    std::shared_ptr<Material> material;
    // Every case defaults to a 1 x 1 x 1 box unless its maker changes the geometry.
    BufferGeometry geometry = BoxGeometry::create(1, 1, 1);
    Lights lights;
    ProgramContext context;
    // Kept inside Case so that the &*c.fog pointer stored in the context stays valid while
    // parameters are derived.
    std::optional<Fog> fog;
};

using CaseMaker = std::function<void(Case&)>;

// The cases of program_reference.mjs that use what the renderer draws (meshes, not instanced, skinned or morphed).
const std::map<std::string, CaseMaker>& cases() {
    // Built once on first use. The keys must match the reference's case names exactly, since the
    // test finds a maker by name and skips any name it lacks.
    static const std::map<std::string, CaseMaker> makers = {
        {"basic_default", [](Case& c) { c.material = std::make_shared<MeshBasicMaterial>(); }},
        {"basic_map_fog_alpha",
         [](Case& c) {
             auto m = std::make_shared<MeshBasicMaterial>();
             m->map = texture(0);
             m->alphaMap = texture(1);
             m->vertexColors = true;
             // setAlphaTest is used instead of a plain field, because it is the call that bumps
             // the material version (see the test below).
             m->setAlphaTest(0.5);
             m->transparent = true;
             m->side = Side::Double;
             m->envMap = cubeTexture();
             m->classic.combine = Combine::Mix;
             m->name = "Basic With Maps";
             c.material = m;
             c.fog = Fog{Vec3(1.0), false, 1, 100};
         }},
        {"lambert_lights_fogexp2",
         [](Case& c) {
             auto m = std::make_shared<MeshLambertMaterial>();
             m->emissiveMap = texture(1);
             m->lightMap = texture(2);
             m->flatShading = true;
             c.material = m;
             // Four lights without shadows: one directional, two point and one hemisphere.
             c.lights.add(std::make_shared<DirectionalLight>())
                 .add(std::make_shared<PointLight>())
                 .add(std::make_shared<PointLight>())
                 .add(std::make_shared<HemisphereLight>());
             c.fog = Fog{Vec3(0.0), true, 1, 1000, 0.02};
         }},
        {"phong_normalmap_spot_shadows_aces",
         [](Case& c) {
             auto m = std::make_shared<MeshPhongMaterial>();
             m->normalMap = texture(0);
             m->classic.specularMap = texture(0);
             m->bumpMap = texture(3);
             m->envMap = cubeTexture(TextureMapping::CubeRefraction);
             m->dithering = true;
             c.material = m;
             // Four zero-filled components for each of the box's 24 vertices. The tangent values
             // are never used, only the attribute's presence on the geometry.
             c.geometry.setAttribute("tangent", BufferAttribute{std::vector<float>(24 * 4), 4, false});
             auto cookie = std::make_shared<SpotLight>();
             cookie->setMap(texture(0));
             // Three shadow casters: a spot with a cookie, a plain spot and a point light. The
             // shadow map settings below are turned on to match.
             c.lights.add(cookie, true).add(std::make_shared<SpotLight>(), true).add(std::make_shared<PointLight>(), true);
             c.context.toneMapping = ToneMapping::ACESFilmic;
             c.context.shadowMapEnabled = true;
             c.context.shadowMapType = ShadowMapType::PCF;
         }},
        {"physical_into_render_target",
         [](Case& c) {
             auto m = std::make_shared<MeshPhysicalMaterial>();
             m->transparent = true;
             m->premultipliedAlpha = true;
             m->vertexColors = true;
             c.material = m;
             c.context.toneMapping = ToneMapping::Neutral;
             // Tone mapping is set but rendering goes to a target, so the comparison checks how
             // these two settings combine.
             c.context.renderingToTarget = true;
         }},
        {"depth_rgba",
         [](Case& c) {
             auto m = std::make_shared<MeshDepthMaterial>();
             m->depthPacking = DepthPacking::RGBA;
             m->alphaMap = texture(0);
             c.material = m;
         }},
        {"depth_basic", [](Case& c) { c.material = std::make_shared<MeshDepthMaterial>(); }},
        {"toon_gradient",
         [](Case& c) {
             auto m = std::make_shared<MeshToonMaterial>();
             m->gradientMap = texture(0);
             m->map = texture(0);
             c.material = m;
             c.lights.add(std::make_shared<DirectionalLight>());
         }},
        {"matcap",
         [](Case& c) {
             auto m = std::make_shared<MeshMatcapMaterial>();
             m->matcap = texture(0);
             c.material = m;
         }},
        {"normal",
         [](Case& c) {
             auto m = std::make_shared<MeshNormalMaterial>();
             m->flatShading = true;
             c.material = m;
         }},
        {"points_sized",
         [](Case& c) {
             auto m = std::make_shared<PointsMaterial>();
             m->map = texture(0);
             m->size = 4;
             c.material = m;
             c.context.objectIsPoints = true;
         }},
        {"sprite_map",
         [](Case& c) {
             auto m = std::make_shared<SpriteMaterial>();
             m->map = texture(0);
             m->alphaMap = texture(0);
             m->rotation = 0.5;
             m->setAlphaTest(0.1);
             c.material = m;
         }},
        {"line_basic",
         [](Case& c) {
             auto m = std::make_shared<LineBasicMaterial>();
             m->color = Vec3(1, 0, 0);
             m->map = texture(0);
             c.material = m;
         }},
        {"shadow_catcher",
         [](Case& c) {
             auto m = std::make_shared<ShadowMaterial>();
             m->opacity = 0.5;
             c.material = m;
             c.lights.add(std::make_shared<DirectionalLight>(), true);
             c.context.shadowMapEnabled = true;
             c.context.shadowMapType = ShadowMapType::PCF;
         }},
        {"distance", [](Case& c) { c.material = std::make_shared<MeshDistanceMaterial>(); }},
        {"shader_custom_glsl3",
         [](Case& c) {
             auto m = std::make_shared<ShaderMaterial>(
                 "varying vec2 vUv;\n#include <common>\nvoid main() {\n\tvUv = uv;\n\tgl_Position = projectionMatrix * "
                 "modelViewMatrix * vec4( position, 1.0 );\n}\n",
                 "precision highp float;\nuniform float iTime;\nin vec2 vUv;\nout vec4 fragColor;\nvoid main() { "
                 "fragColor = vec4( vUv, sin( iTime ), 1.0 ); }\n");
             // The defines mix an empty value, a number, std::nullopt and a string, so each kind
             // of define reaches the compared prefixes.
             m->defines = {{"USE_WOBBLE", ""}, {"WOBBLE_COUNT", "3"}, {"DISABLED", std::nullopt}, {"ENABLED", "true"}};
             m->uniforms["iTime"] = 0.0;
             m->glslVersion = std::string(kGlsl3);
             // Fog is switched on in the material and also given in the scene, so a custom shader
             // takes part in the fog parameters.
             m->fog = true;
             c.material = m;
             c.fog = Fog{Vec3(0.0), false, 1, 10};
         }},
        {"raw_shader",
         [](Case& c) {
             auto m = std::make_shared<RawShaderMaterial>(
                 "attribute vec3 position;\nuniform mat4 projectionMatrix;\nuniform mat4 modelViewMatrix;\nvoid main() "
                 "{ gl_Position = projectionMatrix * modelViewMatrix * vec4( position * float( SCALE ), 1.0 ); }\n",
                 "precision mediump float;\nvoid main() { gl_FragColor = vec4( 1.0 ); }\n");
             // The raw shader's vertex text uses SCALE, and this define supplies it.
             m->defines = {{"SCALE", "2"}};
             c.material = m;
         }},
    };
    return makers;
}

TEST(MaterialParameters, DeriveThreesProgramsForEachReferenceCase) {
    const nlohmann::ordered_json reference = loadReference("program_reference.json");
    size_t compared = 0;
    // One cache for all cases: three numbers custom shader texts process-wide, so the reference's ids run on.
    ProgramCache cache;
    for (const nlohmann::ordered_json& entry : reference["cases"]) {
        const std::string name = entry["name"].get<std::string>();
        const auto maker = cases().find(name);
        // Reference cases that have no maker are skipped and are not counted.
        if (maker == cases().end()) continue; // instanced, skinned and morphed objects
        SCOPED_TRACE(name);
        Case c;
        maker->second(c);
        // The context is wired only after the maker has run, because the maker is what fills the
        // lights, shadow flags and fog.
        c.context.lights = c.lights.gather();
        c.context.hasShadowCasters = c.lights.anyShadow;
        if (c.fog) c.context.fog = &*c.fog;

        // One derivation feeds both checks: the cache key string and the assembled vertex and
        // fragment prefixes. A failed assembly stops the case before its prefixes are compared.
        ProgramParameters parameters = materialProgramParameters(*c.material, c.geometry, c.context);
        EXPECT_EQ(cache.cacheKey(parameters), entry["cacheKey"].get<std::string>());
        const AssembledProgram program = ProgramAssembler::assemble(parameters);
        ASSERT_TRUE(program.ok()) << program.error;
        EXPECT_EQ(program.prefixVertex, entry["vertexPrefix"].get<std::string>());
        EXPECT_EQ(program.prefixFragment, entry["fragmentPrefix"].get<std::string>());
        ++compared;
    }
    // compared reaches cases().size() only when each maker's name is found in the reference
    // exactly once.
    EXPECT_EQ(compared, cases().size()) << "a case is missing from program_reference.json";
}

// Properties whose change three turns into a new program bump the material's version by themselves; others wait
// for needsUpdate().
TEST(MaterialParameters, LayerStrengthsCrossingZeroAskForANewProgram) {
    MeshPhysicalMaterial m;
    const int start = m.version();
    // Trace from start: clearcoat goes from 0 to 0.5, which adds 1.
    m.setClearcoat(0.5);
    EXPECT_EQ(m.version(), start + 1);
    m.setClearcoat(0.7); // still on: the program stays
    EXPECT_EQ(m.version(), start + 1);
    // Back to 0 crosses zero again, giving start + 2. The alpha test then gives start + 3, and
    // roughness, a plain field, adds nothing.
    m.setClearcoat(0);
    EXPECT_EQ(m.version(), start + 2);
    m.setAlphaTest(0.3);
    EXPECT_EQ(m.version(), start + 3);
    m.roughness = 0.2; // a uniform only
    EXPECT_EQ(m.version(), start + 3);
}

// The environment a material is drawn with: its own, the scene's for standard and physical materials only, and
// never an equirectangular map (which would need converting first).
TEST(MaterialParameters, EnvironmentMapChoice) {
    // A cube-UV map with height 1024. That height must reappear as envMapCubeUVHeight at the end
    // of the test.
    auto cubeUv = std::make_shared<Texture>();
    cubeUv->mapping = TextureMapping::CubeUVReflection;
    cubeUv->height = 1024;
    auto equirect = std::make_shared<Texture>();
    equirect->mapping = TextureMapping::EquirectangularReflection;

    MeshStandardMaterial standard;
    MeshPhongMaterial phong;
    // The scene environment applies to standard but not to phong, and an equirectangular map gives
    // null. A material's own envMap wins over the scene's.
    EXPECT_EQ(effectiveEnvMap(standard, cubeUv.get()), cubeUv.get());
    EXPECT_EQ(effectiveEnvMap(phong, cubeUv.get()), nullptr);
    EXPECT_EQ(effectiveEnvMap(standard, equirect.get()), nullptr);
    standard.envMap = cubeTexture();
    EXPECT_EQ(effectiveEnvMap(standard, cubeUv.get()), standard.envMap.get());

    ProgramContext context;
    context.environment = cubeUv.get();
    // With the material's own map cleared, the parameters take mode and height from
    // context.environment.
    standard.envMap = nullptr;
    const ProgramParameters p = materialProgramParameters(standard, BoxGeometry::create(), context);
    EXPECT_TRUE(p.envMap);
    EXPECT_EQ(p.envMapMode, TextureMapping::CubeUVReflection);
    EXPECT_EQ(p.envMapCubeUVHeight, 1024);
}

} // namespace
} // namespace korvanix::render
