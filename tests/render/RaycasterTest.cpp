// Picking against three.js r182's own Raycaster (raycast_reference.mjs builds the same scenes in three and prints
// its hits), the plain-value form scripts receive, and geometry three would read out of bounds.

#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Intersection.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Raycaster.h"
#include "engine/render/scene/SphereGeometry.h"
#include "tests/render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace korvanix::render {
namespace {

using Json = nlohmann::ordered_json;

// Reads a JSON array of three numbers as a Vec3 of doubles; nothing checks the size, so the
// reference file must hold exactly such arrays.
Vec3 vec3(const Json& j) {
    return Vec3(j[0].get<double>(), j[1].get<double>(), j[2].get<double>());
}

// Reference geometry is either a named generator (Box, Sphere, Plane), whose parameters are passed
// in order, or raw arrays for every other kind: positions, optional uvs, an index or null, and
// groups as [start, count, materialIndex].
BufferGeometry makeGeometry(const Json& g) {
    const std::string kind = g["kind"].get<std::string>();
    auto n = [&](size_t i) { return g["parameters"][i].get<double>(); };
    if (kind == "Box") return BoxGeometry::create(n(0), n(1), n(2));
    if (kind == "Sphere") return SphereGeometry::create(n(0), n(1), n(2));
    if (kind == "Plane") return PlaneGeometry::create(n(0), n(1));
    BufferGeometry geometry;
    geometry.setAttribute("position", BufferAttribute{g["position"].get<std::vector<float>>(), 3});
    if (g.contains("uv")) geometry.setAttribute("uv", BufferAttribute{g["uv"].get<std::vector<float>>(), 2});
    // A null index leaves the geometry non-indexed, so triangles are taken from consecutive
    // position triples.
    if (!g["index"].is_null()) geometry.setIndex(g["index"].get<std::vector<uint32_t>>());
    for (const auto& group : g["groups"]) geometry.addGroup(group[0], group[1], group[2]);
    return geometry;
}

// The reference gives the side as an integer, which is cast straight to Side, so both must number
// sides the same way.
std::shared_ptr<Material> basicMaterial(int side) {
    auto material = std::make_shared<MeshBasicMaterial>();
    material->side = static_cast<Side>(side);
    return material;
}

// Recursively rebuilds a reference object: entries with geometry become meshes, and the rest
// become groups that only carry a transform and children.
std::shared_ptr<Node> makeObject(const Json& d) {
    std::shared_ptr<Node> node;
    if (d.contains("geometry")) {
        auto geometry = std::make_shared<BufferGeometry>(makeGeometry(d["geometry"]));
        if (d.contains("drawRange")) {
            geometry->drawStart = d["drawRange"][0];
            geometry->drawCount = d["drawRange"][1];
        }
        auto mesh = std::make_shared<Mesh>(geometry, nullptr);
        // A "materials" list makes a multi-material mesh whose groups select by materialIndex;
        // without one, the mesh gets a single material with side 0 unless "side" is given.
        if (d.contains("materials")) {
            std::vector<std::shared_ptr<Material>> materials;
            for (const auto& side : d["materials"]) materials.push_back(basicMaterial(side));
            mesh->setMaterials(std::move(materials));
        } else {
            mesh->setMaterial(basicMaterial(d.value("side", 0)));
        }
        node = mesh;
    } else {
        node = std::make_shared<Group>();
    }
    node->setName(d["name"].get<std::string>());
    if (d.contains("position")) node->setPosition(vec3(d["position"]));
    if (d.contains("rotation")) {
        node->setRotation(Euler{d["rotation"][0], d["rotation"][1], d["rotation"][2], EulerOrder::XYZ});
    }
    if (d.contains("scale")) node->setScale(vec3(d["scale"]));
    // The layer mask is set so the raycaster's own layers can exclude objects, as some cases test.
    if (d.contains("layers")) node->layers().setMask(d["layers"].get<uint32_t>());
    if (d.contains("children")) {
        for (const auto& child : d["children"]) node->add(makeObject(child));
    }
    return node;
}

// The call order matters: the projection is rebuilt after zoom is set, and the world matrix is
// updated after position and lookAt, so setFromCamera reads current matrices.
std::shared_ptr<Camera> makeCamera(const Json& c) {
    std::shared_ptr<Camera> camera;
    if (c["type"] == "perspective") {
        camera = std::make_shared<PerspectiveCamera>(c["fov"], c["aspect"], c["near"], c["far"]);
    } else {
        auto ortho = std::make_shared<OrthographicCamera>(c["left"], c["right"], c["top"], c["bottom"], c["near"],
                                                          c["far"]);
        if (c.contains("zoom")) ortho->setZoom(c["zoom"]);
        camera = ortho;
    }
    camera->updateProjectionMatrix();
    camera->setPosition(vec3(c["position"]));
    camera->lookAt(vec3(c["target"]));
    camera->updateMatrixWorld();
    return camera;
}

// Doubles computed along the same path as three's; allow for libm's last-bit differences in the transforms.
::testing::AssertionResult near3(const Vec3& actual, const Json& expected, double tolerance = 1e-9) {
    const Vec3 e = vec3(expected);
    // The tolerance is relative for large values and absolute near zero. For an expected (0, 0,
    // 100) the allowed error is 1e-7; for (0, 0, 0.5) it is 1e-9.
    if (glm::length(actual - e) <= tolerance * std::max(1.0, glm::length(e))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != "
                                         << expected.dump();
}

TEST(Raycaster, HitsEqualThrees) {
    const Json reference = testing::loadReference("raycast_reference.json");
    // This guards against comparing with a reference file generated by a different three version.
    ASSERT_EQ(reference["three"], "182");
    // Together with the count at the end, this keeps an empty or truncated reference from passing
    // without comparing anything.
    ASSERT_GE(reference["cases"].size(), 10u);
    size_t hitsCompared = 0;
    for (const Json& c : reference["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        std::vector<std::shared_ptr<Node>> roots;
        for (const Json& d : c["objects"]) roots.push_back(makeObject(d));
        // World matrices are computed once per case before any cast, because intersection reads
        // them and does not update them here.
        for (const auto& root : roots) root->updateMatrixWorld();
        Raycaster raycaster;
        if (c.contains("raycaster")) {
            const Json& r = c["raycaster"];
            if (r.contains("near")) raycaster.nearDistance = r["near"];
            if (r.contains("far")) raycaster.farDistance = r["far"];
            if (r.contains("layers")) raycaster.layers.setMask(r["layers"].get<uint32_t>());
        }
        // Cases without a camera cast the case-level ray for every entry, so their coords only
        // label the trace.
        const std::shared_ptr<Camera> camera = c.contains("camera") ? makeCamera(c["camera"]) : nullptr;
        const bool recursive = c.value("recursive", true);

        for (const Json& cast : c["casts"]) {
            SCOPED_TRACE("coords " + cast["coords"].dump());
            if (camera) {
                raycaster.setFromCamera(glm::dvec2(cast["coords"][0], cast["coords"][1]), *camera);
            } else {
                raycaster.set(vec3(c["ray"]["origin"]), normalized(vec3(c["ray"]["direction"])));
            }
            // The ray is compared first, so a difference in ray setup shows before the hit
            // differences it would cause.
            EXPECT_TRUE(near3(raycaster.ray.origin, cast["ray"]["origin"]));
            EXPECT_TRUE(near3(raycaster.ray.direction, cast["ray"]["direction"]));

            const std::vector<Intersection> hits = raycaster.intersectObjects(roots, recursive);
            // ASSERT stops this cast on a count mismatch, since comparing hits by position would
            // pair unrelated hits.
            ASSERT_EQ(hits.size(), cast["hits"].size());
            for (size_t i = 0; i < hits.size(); ++i) {
                const Intersection& hit = hits[i];
                const Json& e = cast["hits"][i];
                SCOPED_TRACE("hit " + std::to_string(i));
                ASSERT_TRUE(hit.object);
                EXPECT_EQ(hit.object->name(), e["object"].get<std::string>());
                EXPECT_NEAR(hit.distance, e["distance"].get<double>(), 1e-9);
                EXPECT_TRUE(near3(hit.point, e["point"]));
                EXPECT_EQ(hit.faceIndex, e["faceIndex"].get<int>());
                EXPECT_EQ(hit.face.a, e["face"]["a"].get<uint32_t>());
                EXPECT_EQ(hit.face.b, e["face"]["b"].get<uint32_t>());
                EXPECT_EQ(hit.face.c, e["face"]["c"].get<uint32_t>());
                EXPECT_EQ(hit.face.materialIndex, e["face"]["materialIndex"].get<int>());
                EXPECT_TRUE(near3(hit.face.normal, e["face"]["normal"]));
                // In the reference, a null uv or normal means the hit carries none, so presence is
                // compared before the values.
                ASSERT_EQ(hit.uv.has_value(), !e["uv"].is_null());
                if (hit.uv) {
                    EXPECT_NEAR(hit.uv->x, e["uv"][0].get<double>(), 1e-9);
                    EXPECT_NEAR(hit.uv->y, e["uv"][1].get<double>(), 1e-9);
                }
                ASSERT_EQ(hit.normal.has_value(), !e["normal"].is_null());
                if (hit.normal) {
                    EXPECT_TRUE(near3(*hit.normal, e["normal"]));
                }
                ++hitsCompared;
            }
        }
    }
    EXPECT_GE(hitsCompared, 25u);
}

TEST(Raycaster, ScriptValueCarriesTheHitAndItsNode) {
    auto mesh = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create()), basicMaterial(0));
    mesh->setName("crate");
    mesh->updateMatrixWorld();
    // A ray from z = 5 pointing down -z meets the default box's +z face at z = 0.5, giving a
    // distance of 5 - 0.5 = 4.5 at the same x and y.
    const Raycaster raycaster(Vec3(0.1, 0.2, 5.0), Vec3(0.0, 0.0, -1.0));
    const Value value = intersectionsToValue(raycaster.intersectObject(*mesh));
    ASSERT_EQ(value.size(), 1u);
    const Value& hit = value.at(0);
    EXPECT_DOUBLE_EQ(hit["distance"].asNumber(), 4.5);
    EXPECT_DOUBLE_EQ(hit["point"]["x"].asNumber(), 0.1);
    EXPECT_DOUBLE_EQ(hit["point"]["y"].asNumber(), 0.2);
    EXPECT_DOUBLE_EQ(hit["point"]["z"].asNumber(), 0.5);
    // The box's +z side is its fifth pair of triangles, vertices 16..19.
    EXPECT_EQ(hit["faceIndex"].asNumber(), 8);
    EXPECT_EQ(hit["face"]["a"].asNumber(), 16);
    EXPECT_EQ(hit["face"]["normal"]["z"].asNumber(), 1);
    EXPECT_EQ(hit["face"]["materialIndex"].asNumber(), 0);
    // The face spans -0.5..0.5 and its uv spans 0..1, so x = 0.1 maps to 0.6 and y = 0.2 maps to
    // 0.7.
    EXPECT_DOUBLE_EQ(hit["uv"]["x"].asNumber(), 0.6);
    EXPECT_DOUBLE_EQ(hit["uv"]["y"].asNumber(), 0.7);
    EXPECT_EQ(hit["object"]["name"].asString(), "crate");
    // The object entry carries the node's id as well as its name, so scripts can match the hit to
    // the node.
    EXPECT_EQ(hit["object"]["id"].asNumber(), mesh->id());

    // Without a uv attribute the member is left out rather than reported as zero.
    mesh->geometry()->deleteAttribute("uv");
    const Value bare = intersectionsToValue(raycaster.intersectObject(*mesh));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_FALSE(bare.at(0).has("uv"));
}

// Content can describe geometry three would read past the end of: such triangles and groups hit nothing, and
// the valid ones still do.
TEST(Raycaster, MalformedGeometryIsSkippedNotRead) {
    const Raycaster raycaster(Vec3(0.2, 0.1, 5.0), Vec3(0.0, 0.0, -1.0));
    // The vertices are the corners 0 (-1,-1), 1 (1,-1), 2 (1,1) and 3 (-1,1). Triangle 0,1,2
    // covers the half where y <= x, so the ray at (0.2, 0.1) can hit only that triangle, and cases
    // that make it unusable expect no hit.
    const std::vector<float> quad = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};

    struct Case {
        const char* name;
        std::vector<uint32_t> index;
        std::vector<std::array<int, 3>> groups; // start, count, materialIndex
        size_t expectedHits;
    };
    // A 300-count group is cut to the six indices that exist. A group whose materialIndex 5 has no
    // material contributes nothing. Triangles with any index past vertex 3, or fewer than three
    // indices, are skipped one by one.
    const Case cases[] = {
        {"valid quad", {0, 1, 2, 0, 2, 3}, {}, 1},
        {"index beyond the vertices", {0, 1, 7, 0, 2, 3}, {}, 0},
        {"index beyond the vertices, hit elsewhere", {0, 1, 2, 0, 2, 900}, {}, 1},
        {"trailing partial triangle", {0, 1, 2, 0, 2}, {}, 1},
        {"group past the index", {0, 1, 2, 0, 2, 3}, {{0, 300, 0}}, 1},
        {"group without a material", {0, 1, 2, 0, 2, 3}, {{0, 6, 5}}, 0},
        // Triangles start at -2, 1, 4: the one at 1 reads indices 1, 2, 0 and is hit.
        {"negative group start", {0, 1, 2, 0, 2, 3}, {{-2, 8, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto geometry = std::make_shared<BufferGeometry>();
        geometry->setAttribute("position", BufferAttribute{quad, 3});
        geometry->setIndex(c.index);
        for (const auto& g : c.groups) geometry->addGroup(g[0], g[1], g[2]);
        auto mesh = std::make_shared<Mesh>(geometry, nullptr);
        // With groups, the mesh uses a material array so that each group's materialIndex selects
        // from it; index 0 is the only entry.
        if (c.groups.empty()) {
            mesh->setMaterial(basicMaterial(0));
        } else {
            mesh->setMaterials({basicMaterial(0)});
        }
        mesh->updateMatrixWorld();
        EXPECT_EQ(raycaster.intersectObject(*mesh).size(), c.expectedHits);
    }

    // A mesh without material or positions is never hit.
    auto noMaterial = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create()), nullptr);
    // This box lies in the ray's path, so only the absence of a material keeps it from being hit.
    EXPECT_TRUE(raycaster.intersectObject(*noMaterial).empty());
    auto noPositions = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(), basicMaterial(2));
    // This geometry has no position attribute, so there is nothing to intersect, even with a
    // material set.
    EXPECT_TRUE(raycaster.intersectObject(*noPositions).empty());
}

} // namespace
} // namespace korvanix::render
