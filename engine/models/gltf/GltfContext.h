#pragma once
// What the steps of loading one glTF model share: the document, the caches that make a geometry, texture or
// material used twice one object (as three.js's GLTFLoader shares them), the unique node names, and the messages
// for the item's log. One context per load; used on one thread.

#include "engine/models/gltf/GltfDocument.h"
#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Texture.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::models::gltf {

class GltfContext {
public:
    explicit GltfContext(const GltfDocument& document) : doc(document) {}

    const GltfDocument& doc;

    // Faults that leave part of the model out but let it load (a texture that cannot be decoded, a KTX2 texture):
    // the item logs them as errors. Warnings are logged as warnings, each text once.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    void warnOnce(const std::string& text);

    // A name unique within the model: three's PropertyBinding.sanitizeNodeName (whitespace to "_", the
    // characters []:./ dropped), then "_1", "_2", ... for repeats (three's createUniqueName).
    std::string createUniqueName(const std::string& originalName);

    // --- caches, keyed as three's loader keys them ---
    std::map<size_t, std::shared_ptr<std::vector<uint8_t>>> decodedBufferViews; // compressed views, decoded
    std::map<std::string, std::shared_ptr<render::BufferGeometry>> geometries;  // by primitive key
    std::map<std::string, std::shared_ptr<render::Texture>> textures;           // by image source and sampler
    std::map<std::string, std::shared_ptr<render::Material>> materials;         // by material index and variant

private:
    std::set<std::string> mWarned;
    std::unordered_map<std::string, int> mNamesUsed;
};

} // namespace korvanix::models::gltf
