/*
 * Holds a single, lazily built table that maps each scene graph block type to its class name, its
 * getType() name and a factory for the matching SgItem subclass. The constructor fills 28 entries
 * in a fixed order; 13 of them get a factory from factoryOf, and the rest stay null until
 * setFactory installs one. Lookups are linear and compare names exactly. The vector is never
 * resized after construction, so Entry pointers returned by find stay valid.
 */
#include "engine/scene/BlockTypes.h"

#include "engine/scene/SgBox.h"
#include "engine/scene/SgCamera.h"
#include "engine/scene/SgCone.h"
#include "engine/scene/SgCylinder.h"
#include "engine/scene/SgGroup.h"
#include "engine/scene/SgMesh.h"
#include "engine/scene/SgLightsource.h"
#include "engine/scene/SgPlane.h"
#include "engine/scene/SgPoints.h"
#include "engine/scene/SgPrefab.h"
#include "engine/scene/SgRing.h"
#include "engine/scene/SgSphere.h"
#include "engine/scene/SgTorus.h"

namespace korvanix::scene {

namespace {

template <class T>
BlockTypes::Factory factoryOf() {
    // Each factory forwards the init data to SgItem::make for the class T it was instantiated
    // with.
    return [](const SgItemInit& init) -> std::shared_ptr<SgItem> { return SgItem::make<T>(init); };
}

} // namespace

BlockTypes& BlockTypes::instance() {
    // A function-local static: it is built on the first call, its initialisation is made
    // thread-safe by the language, and it is then shared for the rest of the program.
    static BlockTypes table;
    return table;
}

BlockTypes::BlockTypes() {
    // Each row gives the block type (the lookup key), the class name and the type name. Block type
    // and type name agree in every row except ParticleSystem, whose type name is Particles.
    mEntries = {
        {"Group", "SgGroup", "Group", factoryOf<SgGroup>()},
        {"Prefab", "SgPrefab", "Prefab", factoryOf<SgPrefab>()},
        {"Camera", "SgCamera", "Camera", factoryOf<SgCamera>()},
        {"Lightsource", "SgLightsource", "Lightsource", factoryOf<SgLightsource>()},
        {"Mesh", "SgMesh", "Mesh", factoryOf<SgMesh>()},
        {"Box", "SgBox", "Box", factoryOf<SgBox>()},
        {"Sphere", "SgSphere", "Sphere", factoryOf<SgSphere>()},
        {"Cone", "SgCone", "Cone", factoryOf<SgCone>()},
        {"Cylinder", "SgCylinder", "Cylinder", factoryOf<SgCylinder>()},
        {"Plane", "SgPlane", "Plane", factoryOf<SgPlane>()},
        {"Ring", "SgRing", "Ring", factoryOf<SgRing>()},
        {"Torus", "SgTorus", "Torus", factoryOf<SgTorus>()},
        {"Text", "SgText", "Text", nullptr},
        {"Ribbon", "SgRibbon", "Ribbon", nullptr},
        {"ScriptedMesh", "SgScriptedMesh", "ScriptedMesh", nullptr},
        {"Sky", "SgSky", "Sky", nullptr},
        {"Billboard", "SgBillboard", "Billboard", nullptr},
        {"Points", "SgPoints", "Points", factoryOf<SgPoints>()},
        {"Lod", "SgLod", "Lod", nullptr},
        {"CircleShadow", "SgCircleShadow", "CircleShadow", nullptr},
        {"GaussianSplats", "SgGaussianSplats", "GaussianSplats", nullptr},
        {"GridMap", "SgGridMap", "GridMap", nullptr},
        {"ParticleSystem", "SgParticles", "Particles", nullptr},
        {"Audio", "SgAudio", "Audio", nullptr},
        {"PositionalAudio", "SgPositionalAudio", "PositionalAudio", nullptr},
        {"AudioListener", "SgAudioListener", "AudioListener", nullptr},
        {"Vehicle", "SgVehicle", "Vehicle", nullptr},
        {"NavMesh", "SgNavMesh", "NavMesh", nullptr},
    };
}

const BlockTypes::Entry* BlockTypes::find(std::string_view blockType) const {
    for (const auto& e : mEntries) {
        if (e.blockType == blockType) return &e;
    }
    return nullptr;
}

bool BlockTypes::setFactory(std::string_view blockType, Factory factory) {
    for (auto& e : mEntries) {
        if (e.blockType == blockType) {
            // Only the factory changes, so entries() keeps its order and size; the first entry
            // with that name is the one updated.
            e.factory = std::move(factory);
            return true;
        }
    }
    return false;
}

} // namespace korvanix::scene
