#pragma once
// Chooses the program of each draw and uploads its uniforms, as three.js r182's WebGLRenderer.setProgram with its
// material properties, WebGLPrograms and WebGLMaterials: per material, the programs it has used (shared between
// materials with equal program parameters through the ProgramCache) and the inputs the current one was chosen
// for; per draw, the camera, light, shadow-map, fog and material uniforms that changed since the last draw.
// Internal to the renderer; main thread, with the renderer's context current.

#include "engine/render/ProgramCache.h"
#include "engine/render/RenderConstants.h"
#include "engine/render/UniformTable.h"
#include "engine/render/scene/Euler.h"
#include "engine/render/scene/Texture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvanix::render {

struct MorphInfo;

class BufferGeometry;
class Camera;
class GlProgram;
struct GlActiveUniform;
class Material;
class Node;
class RendererInternals;
class Scene;

// What the renderer keeps per material (three's materialProperties).
struct MaterialProperties {
    std::weak_ptr<Material> owner;
    int version = -1;
    std::unordered_map<std::string, ShaderProgram*> programs; // by cache key, acquired from the cache
    ShaderProgram* currentProgram = nullptr;
    UniformTable uniforms; // built-in materials: the library uniforms, refreshed from the material
    struct Binding {
        const GlActiveUniform* uniform;
        int slot; // in `uniforms`; -1: looked up in a shader material's own uniforms
    };
    std::vector<Binding> uniformsList;
    bool uniformsListValid = false;
    int uniformsGeneration = -1; // of `uniforms` when the list was made
    bool needsLights = false;
    int lightsStateVersion = -1;
    // The inputs the current program was chosen for (three's needsProgramChange checks).
    std::string outputColorSpace;
    const Texture* envMap = nullptr;
    Euler envMapRotation;
    int fogSignature = 0; // 0 none, 1 linear, 2 exponential squared
    bool vertexAlphas = false;
    bool vertexTangents = false;
    bool skinning = false;
    bool morphTargets = false;
    bool morphNormals = false;
    bool morphColors = false;
    int morphTargetsCount = 0;
    ToneMapping toneMapping = ToneMapping::None;
    int receiveShadow = -1;
};

class ProgramBinding {
public:
    // `renderer` gives the settings, the GL state and textures and the current render call's lights; it must
    // outlive this object.
    explicit ProgramBinding(RendererInternals& renderer);
    // Releases every program the materials hold.
    ~ProgramBinding();
    ProgramBinding(const ProgramBinding&) = delete;
    ProgramBinding& operator=(const ProgramBinding&) = delete;

    // Makes the program for drawing `object` with `material` current, its uniforms up to date; null when it cannot
    // run (it failed to compile or link). `scene` gives the fog and environment and may be null.
    GlProgram* use(Camera& camera, const Scene* scene, const BufferGeometry& geometry, Material& material,
                   Node& object);
    // The next draw uploads its camera and material uniforms whatever was drawn before (a render call ended, or
    // GL was used outside the renderer).
    void forgetCurrent();
    // Drops the records of materials that are gone, and their programs.
    void collectGarbage();

    ProgramCache& cache() { return mPrograms; }

private:
    MaterialProperties& properties(Material& material);
    ShaderProgram* getProgram(Material& material, const Scene* scene, const BufferGeometry& geometry,
                              const Node& object, MaterialProperties& properties);
    // Skinning and morph target uniforms, uploaded for every draw (they belong to the object, not the material).
    void uploadObjectUniforms(const GlProgram& program, const BufferGeometry& geometry, const MorphInfo& morph,
                              Node& object);
    void uploadMaterialUniforms(const GlProgram& program, MaterialProperties& properties, Material& material);
    void uploadTableValue(const GlProgram& program, const GlActiveUniform& u, const UniformTable& table, int slot);
    void uploadLights(const GlProgram& program, bool values);

    RendererInternals& mRenderer;
    const uint64_t mSerial; // unique among bindings ever made (Material::rendererSerial)
    ProgramCache mPrograms;
    std::unordered_map<int, MaterialProperties> mMaterials; // by material id
    std::shared_ptr<Texture> mDfgLut;
    std::shared_ptr<Texture> mLtc1;
    std::shared_ptr<Texture> mLtc2;
    int mCurrentMaterialId = -1;
    const Camera* mCurrentCamera = nullptr;
    std::unordered_set<int> mWarnedTextures; // ids of textures reported as unusable
};

} // namespace korvanix::render
