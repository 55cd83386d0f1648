// Picking costs: one ray against a finely tessellated sphere (every triangle tested once the bounding checks
// pass), a ray that the bounding sphere rejects, and a pick over the boxes-1000 layout (a 10 x 10 x 10 grid of
// unit boxes) from a perspective camera, as a click in a busy scene does.
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/Raycaster.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/SphereGeometry.h"

#include <benchmark/benchmark.h>

using namespace korvanix::render;

static std::shared_ptr<Mesh> sphereMesh(double segments) {
    auto mesh = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(SphereGeometry::create(1, segments, segments / 2)),
                                       std::make_shared<MeshBasicMaterial>());
    mesh->updateMatrixWorld();
    return mesh;
}

static void BM_RaySphereHit(benchmark::State& state) {
    const auto mesh = sphereMesh(double(state.range(0)));
    const Raycaster raycaster(Vec3(0.1, 0.2, 5), normalized(Vec3(0, 0, -1)));
    for (auto _ : state) {
        auto hits = raycaster.intersectObject(*mesh);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["triangles"] = double(mesh->geometry()->index()->size() / 3);
}
BENCHMARK(BM_RaySphereHit)->Arg(32)->Arg(128);

static void BM_RaySphereMiss(benchmark::State& state) {
    const auto mesh = sphereMesh(128);
    const Raycaster raycaster(Vec3(3, 0, 5), normalized(Vec3(0, 0, -1)));
    for (auto _ : state) {
        auto hits = raycaster.intersectObject(*mesh);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_RaySphereMiss);

static void BM_PickBoxes1000(benchmark::State& state) {
    auto scene = std::make_shared<Scene>();
    auto geometry = std::make_shared<BufferGeometry>(BoxGeometry::create());
    auto material = std::make_shared<MeshBasicMaterial>();
    for (int i = 0; i < 1000; ++i) {
        auto box = std::make_shared<Mesh>(geometry, material);
        box->setPosition(Vec3((i % 10) * 2.0 - 9, ((i / 10) % 10) * 2.0 - 9, (i / 100) * 2.0 - 9));
        scene->add(box);
    }
    scene->updateMatrixWorld();
    PerspectiveCamera camera(50, 16.0 / 9, 0.1, 1000);
    camera.setPosition(Vec3(25, 20, 30));
    camera.lookAt(Vec3(0.0));
    camera.updateMatrixWorld();
    Raycaster raycaster;
    raycaster.setFromCamera(glm::dvec2(0.05, -0.02), camera);
    size_t hits = 0;
    for (auto _ : state) {
        auto result = raycaster.intersectObject(*scene);
        hits = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_PickBoxes1000);

BENCHMARK_MAIN();
