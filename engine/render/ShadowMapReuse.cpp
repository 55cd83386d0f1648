/*
 * Decides whether a light's shadow map can be kept instead of drawn again. Every input of a
 * drawing is recorded as a flat list of doubles, and lists are compared bit for bit. recordCasters
 * walks the scene once per pass and gives the casters' list a generation that changes whenever the
 * list does. unchanged compares the light's own list, and that generation, with the ones drawn
 * saved at the last drawing. mCurrent ties the light calls to this pass's casters, and
 * collectGarbage prunes records of gone maps and of idle render calls.
 */
#include "engine/render/ShadowMapReuse.h"

#include "engine/render/MaterialView.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/LightShadow.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/RenderTarget.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstring>

namespace korvanix::render {

namespace {

// Records of render calls not seen for this many shadow passes are dropped.
constexpr uint64_t kCasterRecordLifetime = 600;

} // namespace

void ShadowMapReuse::Recorder::add(const Mat4& matrix) {
    const double* m = glm::value_ptr(matrix);
    mScratch.insert(mScratch.end(), m, m + 16);
}

bool ShadowMapReuse::Recorder::finish() {
    const size_t bytes = mScratch.size() * sizeof(double);
    // Sizes are compared first, so memcmp never reads past the shorter list, and two empty lists
    // count as equal. Comparing bytes rather than values makes a NaN equal to the same NaN and
    // tells 0.0 from -0.0.
    const bool changed = mScratch.size() != mRecord.size() ||
                         (bytes != 0 && std::memcmp(mScratch.data(), mRecord.data(), bytes) != 0);
    // The new list becomes the record and the old one lands in scratch, which the next Recorder
    // clears.
    if (changed) mRecord.swap(mScratch);
    return changed;
}

void ShadowMapReuse::recordCasters(Node& scene, const Camera& camera, ShadowMapType type) {
    ++mPass;
    const uint32_t layers = camera.layers().mask();
    // The scene id sits in the high 32 bits and the layer mask in the low ones. Scene 5 seen with
    // mask 1 gives 0x0000000500000001, so the same scene seen through cameras with other layers
    // keeps separate records.
    Casters& casters = mCasters[(uint64_t(uint32_t(scene.id())) << 32) | layers];
    casters.lastUse = mPass;
    Recorder recorder(casters.values, mScratch);
    bool untracked = false;
    recordNode(scene, layers, type == ShadowMapType::VSM, recorder, untracked);
    // A first recording gets a generation even when its list is empty and so equals the fresh one.
    // Generations start at 1, so a light saved with generation 0 never matches.
    if (recorder.finish() || casters.generation == 0) casters.generation = mNextGeneration++;
    casters.untracked = untracked;
    // Points into mCasters: unordered_map keeps element addresses across insertions, and
    // collectGarbage never erases the current entry.
    mCurrent = &casters;
}

void ShadowMapReuse::recordNode(Node& object, uint32_t cameraLayers, bool vsm, Recorder& recorder, bool& untracked) {
    // The shadow pass's walk (ShadowMapPass::renderObject) without its frustum test: the test's outcome follows
    // from what is recorded here and of the light.
    if (!object.visible()) return;
    // An invisible node returns before the child loop, so its whole subtree is skipped. The layer
    // test gates only this node; its children are walked whatever its layers.
    if ((object.layers().mask() & cameraLayers) != 0 && object.isMesh()) {
        auto& mesh = static_cast<Mesh&>(object);
        const BufferGeometry* geometry = mesh.geometry().get();
        // Under VSM, receivers are drawn into the map too, so they count as casters.
        const bool casts = mesh.castShadow() || (mesh.receiveShadow() && vsm);
        if (geometry != nullptr && casts) {
            // Their shape depends on state the list does not hold, so no map of this call may be
            // kept; recording still goes on.
            if (mesh.isSkinnedMesh() || mesh.customDepthMaterial || mesh.customDistanceMaterial) untracked = true;
            recorder.add(mesh.id());
            recorder.add(mesh.frustumCulled());
            recorder.add(mesh.matrixWorld());
            recorder.add(geometry->id());
            recorder.add(geometry->version());
            recorder.add(geometry->drawStart);
            recorder.add(geometry->drawCount);
            // Counts precede variable-length runs, and -1 marks a missing material. Without them,
            // lists of different shape could line up into equal records.
            recorder.add(double(mesh.morphTargetInfluences.size()));
            for (double weight : mesh.morphTargetInfluences) recorder.add(weight);
            if (mesh.isMultiMaterial()) {
                recorder.add(double(mesh.materials().size()));
                for (const auto& material : mesh.materials()) {
                    if (material) recordMaterial(*material, recorder, untracked);
                    else recorder.add(-1);
                }
            } else if (mesh.material()) {
                recordMaterial(*mesh.material(), recorder, untracked);
            } else {
                recorder.add(-1);
            }
        }
    }
    for (size_t i = 0; i < object.children().size(); ++i)
        recordNode(*object.children()[i], cameraLayers, vsm, recorder, untracked);
}

void ShadowMapReuse::recordMaterial(const Material& material, Recorder& recorder, bool& untracked) {
    // What ShadowMapPass::depthMaterial takes from the material. Maps change the drawn shape only through an
    // alpha test or displacement; their texels and transforms are not recorded, so such materials are untracked.
    const MaterialView view = viewOf(material);
    const bool alphaTested = material.alphaTest() > 0 || material.alphaToCoverage;
    // Maps matter only as displacement or under an alpha test, so a textured material that is not
    // alpha-tested stays tracked.
    if (*view.displacementMap || (alphaTested && (*view.map || *view.alphaMap))) untracked = true;
    recorder.add(material.id());
    recorder.add(material.visible);
    recorder.add(double(static_cast<int>(material.side)));
    recorder.add(material.shadowSide ? double(static_cast<int>(*material.shadowSide)) : -1.0);
    recorder.add(material.wireframe);
    recorder.add(material.wireframeLinewidth);
    recorder.add(material.alphaTest());
    recorder.add(material.alphaToCoverage);
}

bool ShadowMapReuse::unchanged(const Light& light, LightShadow& shadow, ShadowMapType type) {
    // operator[] creates an empty, invalid record for a new light, so its first call answers
    // false.
    LightRecord& record = mLights[light.id()];
    Recorder recorder(record.values, mScratch);
    recorder.add(double(static_cast<int>(light.type())));
    recorder.add(double(static_cast<int>(type)));
    recorder.add(shadow.mapSize.x);
    recorder.add(shadow.mapSize.y);
    recorder.add(light.matrixWorld());
    Camera& camera = shadow.camera();
    if (light.type() == LightType::Point) {
        // Each face's camera follows from the light's position, its distance and the camera's planes.
        const auto& perspective = static_cast<const PerspectiveCamera&>(camera);
        recorder.add(static_cast<const PointLight&>(light).distance());
        recorder.add(perspective.nearPlane());
        recorder.add(perspective.farPlane());
        recorder.add(camera.projectionMatrix());
    } else {
        // Brings the shadow camera up to the light before its matrices are read, as drawing would.
        shadow.updateMatrices(light);
        recorder.add(camera.projectionMatrix());
        recorder.add(camera.matrixWorldInverse());
    }
    if (type == ShadowMapType::VSM) {
        recorder.add(shadow.radius);
        recorder.add(shadow.blurSamples);
    }
    const bool lightChanged = recorder.finish();
    // Neither owner_before comes first only when both pointers share one control block. A map
    // replaced by a new object, or freed, is therefore never taken for the one drawn.
    const bool sameMap = !record.map.owner_before(shadow.map) && !shadow.map.owner_before(record.map) &&
                         !record.map.expired();
    // Every part must hold: a record saved by drawn, an equal light list, the same live map,
    // casters recorded this pass with none untracked, and an equal casters' generation.
    return record.valid && !lightChanged && sameMap && mCurrent != nullptr && !mCurrent->untracked &&
           record.casterGeneration == mCurrent->generation;
}

void ShadowMapReuse::drawn(const Light& light, const LightShadow& shadow) {
    LightRecord& record = mLights[light.id()];
    record.map = shadow.map;
    record.casterGeneration = mCurrent != nullptr ? mCurrent->generation : 0;
    // An empty list means unchanged did not record this light, so there is nothing to compare
    // against next time.
    record.valid = mCurrent != nullptr && !record.values.empty();
}

void ShadowMapReuse::collectGarbage() {
    for (auto it = mLights.begin(); it != mLights.end();) {
        if (it->second.map.expired()) it = mLights.erase(it);
        else ++it;
    }
    for (auto it = mCasters.begin(); it != mCasters.end();) {
        // lastUse never exceeds mPass, so the unsigned difference cannot wrap. A record idle for
        // more than 600 passes goes, unless it is the current one.
        if (&it->second != mCurrent && mPass - it->second.lastUse > kCasterRecordLifetime) it = mCasters.erase(it);
        else ++it;
    }
}

} // namespace korvanix::render
