#pragma once
// Whether a light's shadow map still shows what drawing it again would draw, so that the shadow pass can keep it.
//
// Every input of a map's drawing is recorded exactly (no hash): per render call (scene, camera's layers) the
// casters the pass would consider, in its order, each with its world matrix, geometry identity and version, draw
// range, morph weights and the shape-relevant settings of its materials (side, shadow side, wireframe, alpha
// test); per light its world matrix, the shadow camera's projection and view (after the update a drawing makes),
// the map's size and object, the shadow type and the VSM blur settings. A map is kept only when its light's record
// and the casters' record equal those of its last drawing. Casters whose shape depends on state not recorded
// here (skinned meshes, custom depth or distance materials, alpha-tested or displaced maps) make every map of the
// call be drawn again.
//
// Internal to the shadow pass; main thread.

#include "engine/render/RenderConstants.h"
#include "engine/render/scene/SceneMath.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

class Camera;
class Light;
class LightShadow;
class Material;
class Mesh;
class Node;
class RenderTarget;

class ShadowMapReuse {
public:
    // Records the casters of this render call; call once per shadow pass, before asking about its lights.
    void recordCasters(Node& scene, const Camera& camera, ShadowMapType type);

    // Records the light (bringing its shadow camera up to date as drawing does) and tells whether its map was
    // last drawn from equal records, so that drawing it again would change nothing.
    bool unchanged(const Light& light, LightShadow& shadow, ShadowMapType type);

    // The light's map has just been drawn from the records made this pass.
    void drawn(const Light& light, const LightShadow& shadow);

    // Forgets lights whose maps are gone.
    void collectGarbage();

private:
    // Writes a new record into scratch space, then compares it with the previous one bit for bit (equal inputs
    // draw equal maps, NaNs included) and keeps it in its place when it differs.
    class Recorder {
    public:
        Recorder(std::vector<double>& record, std::vector<double>& scratch) : mRecord(record), mScratch(scratch) {
            mScratch.clear();
        }
        void add(double value) { mScratch.push_back(value); }
        void add(const Mat4& matrix);
        // Whether the record differs from the previous one.
        bool finish();

    private:
        std::vector<double>& mRecord;
        std::vector<double>& mScratch;
    };

    struct Casters {
        std::vector<double> values;
        uint64_t generation = 0; // new whenever the values change
        bool untracked = false;  // a caster whose shape these values do not capture
        uint64_t lastUse = 0;
    };
    struct LightRecord {
        std::vector<double> values;
        std::weak_ptr<RenderTarget> map; // the map drawn; a new map object is never up to date
        uint64_t casterGeneration = 0;
        bool valid = false;
    };

    void recordNode(Node& object, uint32_t cameraLayers, bool vsm, Recorder& recorder, bool& untracked);
    static void recordMaterial(const Material& material, Recorder& recorder, bool& untracked);

    std::unordered_map<uint64_t, Casters> mCasters; // by scene id and camera layers
    std::unordered_map<int, LightRecord> mLights;   // by light id
    Casters* mCurrent = nullptr;
    std::vector<double> mScratch;
    uint64_t mNextGeneration = 1;
    uint64_t mPass = 0;
};

} // namespace korvanix::render
