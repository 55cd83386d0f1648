#pragma once
// Loads a glTF 2.0 model (.glb or JSON) from memory into render-scene nodes with three.js r182's GLTFLoader
// semantics. The steps live in their own files: GltfDocument (container, JSON, buffers, index checks),
// GltfAccessors, GltfGeometry, GltfTextures, GltfMaterials and GltfNodes. Skins, morph targets and animation
// clips are read from `document` and `objects` by the steps that build them.
//
// Pure function over bytes: safe to run on a worker thread (the objects it makes are handed to the main thread
// afterwards). A fault of the file throws GltfError; faults that leave only a part out (an undecodable or KTX2
// texture, a primitive kind that is not drawn) are returned in `errors` and `warnings` for the caller's log.

#include "engine/models/gltf/GltfDocument.h"
#include "engine/models/gltf/GltfNodes.h"
#include "engine/render/animation/AnimationClip.h"
#include "engine/render/scene/Node.h"

#include <memory>
#include <string>
#include <vector>

namespace korvanix::models::gltf {

struct GltfLoadOptions {
    // Finds files the model refers to inside the package; without one only embedded data is used.
    UriResolver resolver;
};

struct GltfModel {
    // The file's default scene ("scene", else the first); an empty group when the file has none.
    std::shared_ptr<render::Group> scene;
    std::vector<std::shared_ptr<render::Group>> scenes;
    std::shared_ptr<const GltfDocument> document;
    GltfNodeObjects objects;
    // The file's animations, in file order (GltfAnimations).
    std::vector<std::shared_ptr<render::AnimationClip>> animations;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

GltfModel loadGltf(const Blob& file, const GltfLoadOptions& options = {});

} // namespace korvanix::models::gltf
