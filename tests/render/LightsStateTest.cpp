/*
 * Checks that LightsState gathers real scene lights into the same per-kind uniform arrays as the
 * reference in scene_reference.json, and that its version moves only when the counts of lights
 * change. makeLight builds each spec into a light, with applyShadow filling its shadow settings,
 * and adds it to one scene node. The first test then updates world matrices once, calls setup and
 * then setupView with the camera, and compares every array with the reference. Positions,
 * directions, colours and matrices are compared with a tolerance through nearThree, while
 * expectShadow compares shadow values exactly.
 */
#include "engine/render/LightsState.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace korvanix::render {
namespace {

using testing::nearThree;
using testing::nearValues;
using testing::vec3From;

// A spec whose castShadow is missing or false returns at once, so its "shadow" block is never
// read. A casting spec must carry all five shadow fields, since each is read with get and has no
// default.
void applyShadow(Light& light, const nlohmann::ordered_json& spec) {
    if (!spec.value("castShadow", false)) return;
    light.setCastShadow(true);
    LightShadow& shadow = *light.shadow();
    const auto& s = spec["shadow"];
    shadow.bias = s["bias"].get<double>();
    shadow.normalBias = s["normalBias"].get<double>();
    shadow.radius = s["radius"].get<double>();
    shadow.intensity = s["intensity"].get<double>();
    shadow.mapSize = glm::dvec2(s["mapSize"][0].get<double>(), s["mapSize"][1].get<double>());
}

// color falls back to white (1, 1, 1) when the spec has none, but intensity is always required.
// Each branch reads only the extra keys its own type needs, so a spec's type must be one of the
// seven strings handled here.
std::shared_ptr<Light> makeLight(const nlohmann::ordered_json& spec, Node& scene) {
    const std::string type = spec["type"].get<std::string>();
    const Vec3 color = spec.contains("color") ? vec3From(spec["color"]) : Vec3(1.0);
    const double intensity = spec["intensity"].get<double>();
    std::shared_ptr<Light> light;
    std::shared_ptr<Node> target;
    if (type == "ambient") {
        light = std::make_shared<AmbientLight>(color, intensity);
    } else if (type == "directional") {
        // Directional and spot lights get a fresh target node at once. The node is positioned and
        // added to the scene further down, and only when the spec has "target".
        auto directional = std::make_shared<DirectionalLight>(color, intensity);
        target = std::make_shared<Node>();
        directional->setTarget(target);
        light = directional;
    } else if (type == "point") {
        light = std::make_shared<PointLight>(color, intensity, spec["distance"].get<double>(), spec["decay"].get<double>());
    } else if (type == "spot") {
        auto spot = std::make_shared<SpotLight>(color, intensity, spec["distance"].get<double>(),
                                                spec["angle"].get<double>(), spec["penumbra"].get<double>(),
                                                spec["decay"].get<double>());
        target = std::make_shared<Node>();
        spot->setTarget(target);
        // The "map" flag gives the spot an empty texture as its cookie. The test checks only how
        // many mapped spots are gathered, not any texel.
        if (spec.value("map", false)) spot->setMap(std::make_shared<Texture>());
        light = spot;
    } else if (type == "hemisphere") {
        light = std::make_shared<HemisphereLight>(color, vec3From(spec["groundColor"]), intensity);
    } else if (type == "rectArea") {
        light = std::make_shared<RectAreaLight>(color, intensity, spec["width"].get<double>(),
                                                spec["height"].get<double>());
    } else if (type == "probe") {
        // A probe spec must list nine coefficient triples, one for each slot of the array.
        std::array<Vec3, 9> coefficients;
        for (size_t i = 0; i < 9; ++i) coefficients[i] = vec3From(spec["coefficients"][i]);
        light = std::make_shared<LightProbe>(coefficients, intensity);
    }
    light->setName(spec["name"].get<std::string>());
    if (spec.contains("position")) light->setPosition(vec3From(spec["position"]));
    // Targets only take part in the world update when they are in the scene, as in three.
    if (spec.contains("target")) {
        target->setPosition(vec3From(spec["target"]));
        scene.add(target);
    }
    // Shadow settings are applied before the light joins the scene. lookAt runs last, after the
    // position is set and the light is in the scene, so it turns the light from its final place.
    applyShadow(*light, spec);
    scene.add(light);
    if (spec.contains("lookAt")) light->lookAt(vec3From(spec["lookAt"]));
    return light;
}

// Shadow values are compared exactly, unlike the tolerance checks used for positions and colours.
// Camera near and far are compared only when the reference entry has shadowCameraNear.
void expectShadow(const LightShadowUniforms& u, const nlohmann::ordered_json& e) {
    EXPECT_EQ(u.shadowIntensity, e["shadowIntensity"].get<double>());
    EXPECT_EQ(u.shadowBias, e["shadowBias"].get<double>());
    EXPECT_EQ(u.shadowNormalBias, e["shadowNormalBias"].get<double>());
    EXPECT_EQ(u.shadowRadius, e["shadowRadius"].get<double>());
    EXPECT_EQ(u.shadowMapSize.x, e["shadowMapSize"][0].get<double>());
    EXPECT_EQ(u.shadowMapSize.y, e["shadowMapSize"][1].get<double>());
    if (e.contains("shadowCameraNear")) { // point lights only
        EXPECT_EQ(u.shadowCameraNear, e["shadowCameraNear"].get<double>());
        EXPECT_EQ(u.shadowCameraFar, e["shadowCameraFar"].get<double>());
    }
}

// Twelve lights of every kind, with and without shadows and cookies, gathered as three's WebGLLights gathers them.
TEST(LightsState, MatchesThreesUniformLayout) {
    const nlohmann::ordered_json reference = testing::loadReference("scene_reference.json");
    const auto& r = reference["lights"];
    auto scene = std::make_shared<Node>();
    // owned keeps every light alive for the whole test, while lights holds the raw pointers that
    // setup and setupView take.
    std::vector<std::shared_ptr<Light>> owned;
    std::vector<const Light*> lights;
    for (const auto& spec : r["specs"]) {
        owned.push_back(makeLight(spec, *scene));
        lights.push_back(owned.back().get());
    }
    const auto& c = r["camera"];
    auto camera = std::make_shared<PerspectiveCamera>(c["fov"].get<double>(), c["aspect"].get<double>(),
                                                      c["near"].get<double>(), c["far"].get<double>());
    // The camera joins the scene after all the lights and targets. updateMatrixWorld then runs
    // once, so every world matrix is current before the lights are gathered.
    camera->setPosition(vec3From(c["position"]));
    camera->lookAt(vec3From(c["target"]));
    scene->add(camera);
    scene->updateMatrixWorld();

    // setup gathers per-light values and counts, and setupView then takes the camera for the
    // values that depend on the view. The order of the two calls follows what the renderer does.
    LightsState state;
    state.setup(lights);
    state.setupView(lights, *camera);

    // The light list is compared by name against the reference's order, so the array indices below
    // line up with the reference arrays.
    std::vector<std::string> order;
    for (const Light* light : lights) order.push_back(light->name());
    std::vector<std::string> expectedOrder;
    for (const auto& name : r["order"]) expectedOrder.push_back(name.get<std::string>());
    EXPECT_EQ(order, expectedOrder);

    EXPECT_TRUE(nearThree(state.ambient, r["ambient"]));
    // All nine probe coefficients are compared. With one probe spec, each is that probe's
    // coefficient as the probe's intensity scales it.
    for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(nearThree(state.probe[i], r["probe"][i]));

    ASSERT_EQ(state.directional.size(), r["directional"].size());
    for (size_t i = 0; i < state.directional.size(); ++i) {
        EXPECT_TRUE(nearThree(state.directional[i].direction, r["directional"][i]["direction"]));
        EXPECT_TRUE(nearThree(state.directional[i].color, r["directional"][i]["color"]));
    }
    ASSERT_EQ(state.directionalShadow.size(), r["directionalShadow"].size());
    for (size_t i = 0; i < state.directionalShadow.size(); ++i)
        expectShadow(state.directionalShadow[i], r["directionalShadow"][i]);

    ASSERT_EQ(state.spot.size(), r["spot"].size());
    for (size_t i = 0; i < state.spot.size(); ++i) {
        SCOPED_TRACE("spot " + std::to_string(i));
        const auto& e = r["spot"][i];
        EXPECT_TRUE(nearThree(state.spot[i].position, e["position"]));
        EXPECT_TRUE(nearThree(state.spot[i].direction, e["direction"]));
        EXPECT_TRUE(nearThree(state.spot[i].color, e["color"]));
        // The four spot scalars are packed into one array and checked with a single nearValues
        // call over four values.
        const double scalars[4] = {state.spot[i].distance, state.spot[i].coneCos, state.spot[i].penumbraCos,
                                   state.spot[i].decay};
        const nlohmann::ordered_json expectedScalars = {e["distance"], e["coneCos"], e["penumbraCos"], e["decay"]};
        EXPECT_TRUE(nearValues(scalars, expectedScalars, 4));
    }
    ASSERT_EQ(state.spotShadow.size(), r["spotShadow"].size());
    for (size_t i = 0; i < state.spotShadow.size(); ++i) expectShadow(state.spotShadow[i], r["spotShadow"][i]);
    // Cookie lights get their projection matrices even without shadows; the others' stay for the shadow pass.
    ASSERT_EQ(state.spotLightMatrix.size(), r["spotLightMatrix"].size());
    for (size_t i = 0; i < state.spotLightMatrix.size(); ++i)
        EXPECT_TRUE(nearThree(state.spotLightMatrix[i], r["spotLightMatrix"][i])) << "spot light matrix " << i;
    // Only the number of spot cookie textures is compared, since the textures carry no values to
    // check.
    EXPECT_EQ(state.spotLightMap.size(), r["spotLightMapCount"].get<size_t>());

    ASSERT_EQ(state.point.size(), r["point"].size());
    for (size_t i = 0; i < state.point.size(); ++i) {
        EXPECT_TRUE(nearThree(state.point[i].position, r["point"][i]["position"]));
        EXPECT_TRUE(nearThree(state.point[i].color, r["point"][i]["color"]));
        EXPECT_EQ(state.point[i].distance, r["point"][i]["distance"].get<double>());
        EXPECT_EQ(state.point[i].decay, r["point"][i]["decay"].get<double>());
    }
    ASSERT_EQ(state.pointShadow.size(), r["pointShadow"].size());
    for (size_t i = 0; i < state.pointShadow.size(); ++i) expectShadow(state.pointShadow[i], r["pointShadow"][i]);

    ASSERT_EQ(state.hemi.size(), r["hemi"].size());
    // Only the first hemisphere and rect-area entries are compared, after the ASSERT on the array
    // size.
    EXPECT_TRUE(nearThree(state.hemi[0].direction, r["hemi"][0]["direction"]));
    EXPECT_TRUE(nearThree(state.hemi[0].skyColor, r["hemi"][0]["skyColor"]));
    EXPECT_TRUE(nearThree(state.hemi[0].groundColor, r["hemi"][0]["groundColor"]));

    ASSERT_EQ(state.rectArea.size(), r["rectArea"].size());
    EXPECT_TRUE(nearThree(state.rectArea[0].position, r["rectArea"][0]["position"]));
    EXPECT_TRUE(nearThree(state.rectArea[0].color, r["rectArea"][0]["color"]));
    EXPECT_TRUE(nearThree(state.rectArea[0].halfWidth, r["rectArea"][0]["halfWidth"]));
    EXPECT_TRUE(nearThree(state.rectArea[0].halfHeight, r["rectArea"][0]["halfHeight"]));

    EXPECT_EQ(state.numSpotLightShadowsWithMaps, r["numSpotLightShadowsWithMaps"].get<int>());
    EXPECT_EQ(state.numLightProbes, r["numLightProbes"].get<int>());

    // applyTo copies the gathered counts into the program parameters. The fixed numbers here (2
    // directional with 1 shadow, 4 spots with 2 shadows and 2 maps, 2 points with 1 shadow) must
    // agree with the specs in scene_reference.json.
    ProgramParameters p;
    state.applyTo(p);
    EXPECT_EQ(p.numDirLights, 2);
    EXPECT_EQ(p.numDirLightShadows, 1);
    EXPECT_EQ(p.numSpotLights, 4);
    EXPECT_EQ(p.numSpotLightShadows, 2);
    EXPECT_EQ(p.numSpotLightMaps, 2);
    EXPECT_EQ(p.numPointLights, 2);
    EXPECT_EQ(p.numPointLightShadows, 1);
}

// Only equality and inequality of version() are checked, never a particular increment.
TEST(LightsState, VersionChangesOnlyWithTheCounts) {
    auto sun = std::make_shared<DirectionalLight>();
    auto bulb = std::make_shared<PointLight>();
    std::vector<const Light*> lights = {sun.get()};
    LightsState state;
    state.setup(lights);
    const int first = state.version();
    // A new intensity changes gathered values but no count, so setup must keep the same version.
    sun->setIntensity(5); // values change, counts do not
    state.setup(lights);
    EXPECT_EQ(state.version(), first);
    lights.push_back(bulb.get());
    state.setup(lights);
    EXPECT_NE(state.version(), first);
    const int second = state.version();
    // A shadow-casting point light adds a pointShadow entry. That is a change of count, so the
    // version moves again.
    bulb->setCastShadow(true);
    state.setup(lights);
    EXPECT_NE(state.version(), second);
    EXPECT_EQ(state.pointShadow.size(), 1u);

    // Lights removed: arrays shrink with them.
    lights.clear();
    // An empty list must clear every array and bring ambient back to zero, not leave the last
    // frame's entries behind.
    state.setup(lights);
    EXPECT_TRUE(state.directional.empty());
    EXPECT_TRUE(state.point.empty());
    EXPECT_TRUE(state.pointShadow.empty());
    EXPECT_EQ(state.ambient, Vec3(0.0));
}

} // namespace
} // namespace korvanix::render
