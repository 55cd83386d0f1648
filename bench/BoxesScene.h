#pragma once
// The boxes-1000 parity scene (tests/parity/scenes/boxes-1000.json) built in code as its description states it,
// shared by the benchmarks that draw it.

#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Scene.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace korvanix::bench {

using namespace korvanix::render;

inline double srgbToLinear(double c) {
    return c < 0.04045 ? c * 0.0773993808 : std::pow(c * 0.9478672986 + 0.0521327014, 2.4);
}

inline Vec3 linearFromSrgb(int r, int g, int b) {
    return Vec3(srgbToLinear(r / 255.0), srgbToLinear(g / 255.0), srgbToLinear(b / 255.0));
}

struct BenchScene {
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::shared_ptr<PerspectiveCamera> camera;
    std::vector<std::shared_ptr<Mesh>> boxes; // boxes-1000's boxes, in the order they were added

    // The animated variant's step: every tenth box bobs up and down (10 % of the boxes move every frame, so the
    // shadow map must be drawn again).
    void moveBoxes(int frame) {
        for (size_t i = 0; i < boxes.size(); i += 10) {
            Vec3 p = boxes[i]->position();
            p.y = std::floor(p.y) + 0.5 + 0.2 * std::sin(0.1 * frame + double(i));
            boxes[i]->setPosition(p);
        }
    }
};

// boxes-1000: 10 x 10 x 10 boxes of 0.6 spaced 1 apart around (0, 5, 0), each with its own standard material
// (colour #e04030 -> #3060e0 along x in sRGB components, roughness 0.9 -> 0.2 along y, metalness 0 -> 0.6 along
// z), a hemisphere light, a directional light with a 1024 PCF shadow map, a 30 x 30 ground.
inline BenchScene boxesScene(double aspect) {
    BenchScene b;
    b.scene->background = linearFromSrgb(0x20, 0x24, 0x2c);
    b.scene->add(std::make_shared<HemisphereLight>(linearFromSrgb(0xdd, 0xe8, 0xff), linearFromSrgb(0x40, 0x38, 0x30), 1));
    auto sun = std::make_shared<DirectionalLight>(Vec3(1.0), 2.5);
    sun->setPosition(Vec3(-6, 16, 10));
    sun->setCastShadow(true);
    LightShadow& shadow = *sun->shadow();
    shadow.mapSize = glm::dvec2(1024, 1024);
    shadow.bias = -0.0005;
    auto& shadowCamera = static_cast<OrthographicCamera&>(shadow.camera());
    shadowCamera.setLeft(-11);
    shadowCamera.setRight(11);
    shadowCamera.setTop(11);
    shadowCamera.setBottom(-11);
    shadowCamera.setNearPlane(1);
    shadowCamera.setFarPlane(40);
    shadowCamera.updateProjectionMatrix();
    b.scene->add(sun);
    b.scene->add(sun->target()->shared_from_this());

    auto groundMaterial = std::make_shared<MeshStandardMaterial>();
    groundMaterial->color = linearFromSrgb(0x7a, 0x7a, 0x7a);
    groundMaterial->roughness = 0.95;
    auto ground = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(PlaneGeometry::create(30, 30)), groundMaterial);
    ground->setRotation(Euler{-std::numbers::pi / 2, 0, 0});
    ground->setReceiveShadow(true);
    b.scene->add(ground);

    auto box = std::make_shared<BufferGeometry>(BoxGeometry::create(0.6, 0.6, 0.6));
    for (int k = 0; k < 10; ++k) {
        for (int j = 0; j < 10; ++j) {
            for (int i = 0; i < 10; ++i) {
                const double t = i / 9.0;
                auto material = std::make_shared<MeshStandardMaterial>();
                material->color = Vec3(srgbToLinear((0xe0 + (0x30 - 0xe0) * t) / 255.0),
                                       srgbToLinear((0x40 + (0x60 - 0x40) * t) / 255.0),
                                       srgbToLinear((0x30 + (0xe0 - 0x30) * t) / 255.0));
                material->roughness = 0.9 + (0.2 - 0.9) * (j / 9.0);
                material->metalness = 0.6 * (k / 9.0);
                auto mesh = std::make_shared<Mesh>(box, material);
                mesh->setPosition(Vec3(i - 4.5, 5 + j - 4.5, k - 4.5));
                mesh->setCastShadow(true);
                mesh->setReceiveShadow(true);
                b.scene->add(mesh);
                b.boxes.push_back(mesh);
            }
        }
    }
    b.camera = std::make_shared<PerspectiveCamera>(45, aspect, 0.5, 100);
    b.camera->setPosition(Vec3(16, 14, 22));
    b.camera->lookAt(Vec3(0, 3.5, 0));
    return b;
}

} // namespace korvanix::bench
