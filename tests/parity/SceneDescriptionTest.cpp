/*
 * Checks that the committed scene description files load into the expected SceneDescription values
 * and that malformed input is rejected with a message carrying a JSON path. committed() loads a
 * scene by name through a ParityFiles instance shared by all tests. Colour conversion is checked
 * against fixed linear values, and the grid expansion and parameter sweeps are checked through
 * mesh positions and material values at known indices. requiredFeatures is checked on committed
 * and inline scenes, and a table of faulty inline documents is fed to parseSceneDescription to
 * check the error messages.
 */
#include "tests/parity/support/SceneDescription.h"
#include "tests/parity/support/ParityFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvanix::parity {
namespace {

// The function-local static is built on first use and shared by every test in this file.
const ParityFiles& files() {
    static const ParityFiles instance(KORVANIX_SOURCE_DIR, KORVANIX_BIN_DIR);
    return instance;
}

SceneDescription committed(const std::string& name) {
    return loadSceneDescription(files().sceneFile(name));
}

::testing::AssertionResult near(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::abs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                                 << expected.x << ", " << expected.y << ", " << expected.z << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST(SceneDescription, ColoursConvertFromSrgbAsThreeDoes) {
    // three r182: new Color('#8a8a8a').r, new Color('#e04030'), new Color(0x111111).r
    EXPECT_DOUBLE_EQ(linearFromHex("#8a8a8a").x, 0.2541520943200296);
    EXPECT_TRUE(near(linearFromHex("#e04030"), Vec3(0.7454042095350284, 0.051269458367115384, 0.02955683443236377)));
    EXPECT_DOUBLE_EQ(linearFromHex("#111111").x, 0.005605391621829107);
    // 0.04 lies on the straight part of the curve, so the result is a plain product.
    EXPECT_DOUBLE_EQ(srgbToLinear(0.04), 0.04 * 0.0773993808); // the linear toe
    // Each bad string is rejected: five digits, no '#', a non-hex digit, seven digits, and empty.
    for (const char* bad : {"#12345", "808080", "#80808g", "#8080800", ""}) EXPECT_THROW(linearFromHex(bad), SceneDescriptionError) << bad;
}

TEST(SceneDescription, EveryCommittedSceneLoads) {
    const auto names = files().sceneNames();
    // There must be at least 13 committed scenes.
    ASSERT_GE(names.size(), 13u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const SceneDescription scene = committed(name);
        EXPECT_EQ(scene.name, name);
        EXPECT_FALSE(scene.description.empty());
        EXPECT_FALSE(scene.meshes.empty());
        for (const MeshDescription& m : scene.meshes) {
            // Geometry and material indices must be in range, which keeps the plain vector
            // indexing in the other tests in bounds.
            ASSERT_LT(m.geometry, scene.geometries.size());
            ASSERT_LT(m.material, scene.materials.size());
        }
    }
}

TEST(SceneDescription, BoxGridExpandsCentredWithSweptMaterials) {
    const SceneDescription s = committed("boxes-1000");
    // 1001 meshes: the ground first, then a 10×10×10 grid; all boxes share one geometry, so there
    // are two geometries.
    ASSERT_EQ(s.meshes.size(), 1001u);
    EXPECT_EQ(s.geometries.size(), 2u);
    EXPECT_EQ(s.materials.size(), 1001u); // the ground's, then one per box
    EXPECT_EQ(s.width, 640);
    EXPECT_TRUE(s.shadowMapEnabled);
    EXPECT_EQ(s.shadowMapType, render::ShadowMapType::PCF);

    // x fastest, centred on (0, 5, 0) with spacing 1.
    const MeshDescription& first = s.meshes[1];
    const MeshDescription& second = s.meshes[2];
    const MeshDescription& last = s.meshes[1000];
    EXPECT_EQ(first.name, "boxes[0,0,0]");
    EXPECT_TRUE(near(first.position, Vec3(-4.5, 0.5, -4.5)));
    EXPECT_TRUE(near(second.position, Vec3(-3.5, 0.5, -4.5)));
    EXPECT_TRUE(near(last.position, Vec3(4.5, 9.5, 4.5)));
    // Mesh 1+10 is the first box of the next y row, so x varies fastest, then y; mesh 1+100 is
    // therefore the first box with z index 1.
    EXPECT_EQ(s.meshes[1 + 10].name, "boxes[0,1,0]");
    EXPECT_TRUE(first.castShadow && first.receiveShadow);
    EXPECT_EQ(first.geometry, last.geometry);

    // Colour along x in sRGB components (three: setRGB(..., SRGBColorSpace)), roughness along y, metalness along z.
    EXPECT_TRUE(near(s.materials[first.material].color.value(), linearFromHex("#e04030")));
    EXPECT_TRUE(near(s.materials[second.material].color.value(),
                     Vec3(0.6067857235237474, 0.05705656789951802, 0.05705656789951802)));
    EXPECT_TRUE(near(s.materials[last.material].color.value(), linearFromHex("#3060e0")));
    EXPECT_DOUBLE_EQ(s.materials[first.material].roughness, 0.9);
    EXPECT_DOUBLE_EQ(s.materials[last.material].roughness, 0.2);
    EXPECT_DOUBLE_EQ(s.materials[last.material].metalness, 0.6);
    // Metalness runs from 0 to 0.6 over z indices 0..9, so z index 1 gets 0.6·1/9.
    EXPECT_DOUBLE_EQ(s.materials[s.meshes[1 + 100].material].metalness, 0.6 / 9);
}

TEST(SceneDescription, LitPrimitivesShareNamedMaterialsAndFillThreeDefaults) {
    const SceneDescription s = committed("shadow-pcf");
    ASSERT_EQ(s.meshes.size(), 5u);
    EXPECT_EQ(s.materials.size(), 5u);
    // Meshes 3 and 4 use different material types, and each material keeps the fields of its type:
    // shininess for phong, emissive for lambert.
    const MaterialDescription& glaze = s.materials[s.meshes[3].material];
    EXPECT_EQ(glaze.type, MaterialType::Phong);
    EXPECT_DOUBLE_EQ(glaze.shininess, 60);
    const MaterialDescription& moss = s.materials[s.meshes[4].material];
    EXPECT_EQ(moss.type, MaterialType::Lambert);
    EXPECT_TRUE(near(moss.emissive, Vec3(0.0)));

    ASSERT_EQ(s.lights.size(), 4u);
    const LightDescription& sun = s.lights[1];
    EXPECT_EQ(sun.type, render::LightType::Directional);
    EXPECT_TRUE(sun.castShadow);
    EXPECT_EQ(sun.shadow.mapWidth, 512);
    EXPECT_DOUBLE_EQ(sun.shadow.camera.left, -5);
    EXPECT_DOUBLE_EQ(sun.shadow.normalBias, 0);
    // Light 3 carries the point-light shadow settings, far and blurSamples, checked here.
    const LightDescription& point = s.lights[3];
    EXPECT_DOUBLE_EQ(point.shadow.camera.far, 20);
    EXPECT_EQ(point.shadow.blurSamples, 8);
    EXPECT_FALSE(s.camera.orthographic);
    EXPECT_DOUBLE_EQ(s.camera.far, 50);
    EXPECT_TRUE(near(s.camera.up, Vec3(0, 1, 0)));

    const SceneDescription probe = committed("light-probe");
    ASSERT_EQ(probe.lights.size(), 1u);
    EXPECT_TRUE(near(probe.lights[0].coefficients[1], Vec3(0.35, 0.4, 0.55)));
}

TEST(SceneDescription, SpheresSweepRoughnessAcrossAndMetalnessUp) {
    const SceneDescription s = committed("spheres-roughness-metalness");
    ASSERT_EQ(s.meshes.size(), 49u);
    ASSERT_TRUE(s.environment.has_value());
    EXPECT_DOUBLE_EQ(s.environment->sigma, 0.04);
    EXPECT_EQ(s.toneMapping, render::ToneMapping::ACESFilmic);
    EXPECT_EQ(s.outputColorSpace, "srgb");
    // m(i, j) reads column i and row j of the 7×7 grid, stored row by row as mesh j·7+i. Roughness
    // is i/6 and metalness j/6, so m(3, 5) gives 0.5 and 5/6.
    const auto& m = [&](int i, int j) -> const MaterialDescription& { return s.materials[s.meshes[size_t(j * 7 + i)].material]; };
    EXPECT_DOUBLE_EQ(m(0, 0).roughness, 0);
    EXPECT_DOUBLE_EQ(m(6, 0).roughness, 1);
    EXPECT_DOUBLE_EQ(m(3, 5).roughness, 0.5);
    EXPECT_DOUBLE_EQ(m(3, 5).metalness, 5.0 / 6.0);
    // Mesh 0 is the bottom-left sphere; seven spheres centred on 0 put it at -3 on x and y.
    EXPECT_TRUE(near(s.meshes[0].position, Vec3(-3, -3, 0)));
}

TEST(SceneDescription, RequiredFeaturesNameWhatTheSceneUses) {
    using Features = std::vector<std::string>;
    EXPECT_EQ(requiredFeatures(committed("shadow-vsm")),
              (Features{"meshes", "standard materials", "phong materials", "lambert materials", "ambient lights",
                        "directional lights", "spot lights", "point lights", "VSM shadows"}));
    EXPECT_EQ(requiredFeatures(committed("spheres-roughness-metalness")),
              (Features{"meshes", "standard materials", "room environments (PMREM)", "ACES Filmic tone mapping"}));
    const Features soft = requiredFeatures(committed("shadow-pcf-soft"));
    // PCF soft shadows are reported as drawn with the basic filter.
    EXPECT_NE(std::find(soft.begin(), soft.end(), "PCF soft shadows (drawn as basic)"), soft.end());
    // Shadow settings without an enabled shadow map need no shadows.
    const SceneDescription noShadows = parseSceneDescription(R"({
        "size": [4, 4], "camera": {"type": "perspective", "position": [0, 0, 5]},
        "lights": [{"type": "directional", "castShadow": true}]})", "t");
    // No meshes and no enabled shadow map, so the one light's castShadow adds nothing and only
    // "directional lights" is listed.
    EXPECT_EQ(requiredFeatures(noShadows), (Features{"directional lights"}));
}

TEST(SceneDescription, MistakesFailWithTheirPath) {
    const std::string camera = R"("camera": {"type": "perspective", "position": [0, 0, 5]})";
    // wrap builds the smallest accepted document, with size and camera, and appends the faulty
    // part, so each case fails only because of that part.
    auto wrap = [&](const std::string& body) { return "{\"size\": [8, 8], " + camera + body + "}"; };
    const std::string box = R"("geometry": {"type": "box"})";
    struct Case {
        std::string json;
        std::string expected; // part of the message
    };
    const Case cases[] = {
        {"{\"size\": [8, 8]}", "$: missing \"camera\""},
        {wrap(", \"sise\": 1"), "$: unknown key \"sise\""},
        {wrap(", \"toneMapping\": \"aces\""), "$.toneMapping: unknown value \"aces\""},
        {R"({"size": [0, 8], )" + camera + "}", "$.size[0]: 0 is outside 1"},
        {R"({"size": [8.5, 8], )" + camera + "}", "$.size[0]: 8.5 is not a whole number"},
        {wrap(R"(, "background": "#fff")"), "$.background: \"#fff\" is not a colour of the form #rrggbb"},
        {wrap(R"(, "lights": [{"type": "sun"}])"), "$.lights[0].type: unknown value \"sun\""},
        {wrap(R"(, "lights": [{"type": "point", "shadow": {}}])"), "$.lights[0].shadow: shadow settings on a light"},
        {wrap(R"(, "lights": [{"type": "point", "castShadow": true, "shadow": {"camera": {"left": -1}}}])"),
         "$.lights[0].shadow.camera: unknown key \"left\""},
        {wrap(R"(, "lights": [{"type": "spot", "angle": 2}])"), "$.lights[0].angle: 2 is outside"},
        {wrap(R"(, "lights": [{"type": "probe", "coefficients": [[1, 1, 1]]}])"), "$.lights[0].coefficients: expected nine"},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": "missing"}])"), "$.meshes[0].material: no material \"missing\""},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": {"type": "lambert", "roughness": 0.5}}])"),
         "$.meshes[0].material: unknown key \"roughness\" for a lambert material"},
        {wrap(R"(, "meshes": [{"geometry": {"type": "cone"}, "material": {"type": "basic"}}])"),
         "$.meshes[0].geometry.type: unknown geometry \"cone\""},
        {wrap(R"(, "meshes": [{"geometry": {"type": "sphere", "widthSegments": 2}, "material": {"type": "basic"}}])"),
         "$.meshes[0].geometry.widthSegments: a sphere needs at least 3"},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": {"type": "standard"}, "grid": {"count": [0, 1, 1]}}])"),
         "$.meshes[0].grid.count[0]: 0 is outside 1"},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": {"type": "standard"}, "sweep": {"x": {"shininess": [0, 1]}}}])"),
         "$.meshes[0].sweep.x.shininess: not a colour or number parameter"},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": {"type": "standard"}, "sweep": {"x": {"roughness": [0, 1]}, "y": {"roughness": [1, 0]}}}])"),
         "$.meshes[0].sweep.y.roughness: a parameter can be swept along one axis only"},
        {wrap(R"(, "meshes": [{)" + box + R"(, "material": {"type": "standard", "metalness": 1.5}}])"),
         "$.meshes[0].material.metalness: 1.5 is outside 0"},
        {"{\"size\": [8, 8], \"camera\": {\"type\": \"perspective\", \"position\": [0, 0, 5], \"near\": 5, \"far\": 1}}",
         "$.camera: far must be beyond near"},
        {"{not json", "scene 't': (file): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            parseSceneDescription(c.json, "t");
            // ADD_FAILURE records the failure and goes on to the next case; it is reached only
            // when parsing wrongly succeeds.
            ADD_FAILURE() << "accepted";
        } catch (const SceneDescriptionError& e) {
            const std::string message = e.what();
            // rfind with position 0 is a prefix test: every message has to start with the scene
            // name given to the parser.
            EXPECT_EQ(message.rfind("scene 't': ", 0), 0u) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

} // namespace
} // namespace korvanix::parity
