/*
 * Builds the render geometry of one glTF mesh primitive and shares it through the context's
 * geometry cache. A Draco-compressed primitive is decoded first and supplies its own attributes
 * and index. The remaining attributes and any index come from accessors. Triangle strips and fans
 * are then rewritten as plain triangle lists and morph targets are added. Finally, every attribute
 * and index is checked against the position count before the geometry is cached.
 */
#include "engine/models/gltf/GltfGeometry.h"

#include "engine/models/gltf/GltfAccessors.h"
#include "engine/models/gltf/GltfMorphTargets.h"

#include <draco/compression/decode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace korvanix::models::gltf {

namespace {

constexpr std::string_view kDraco = "KHR_draco_mesh_compression";

// Sorting by attribute name makes the key independent of the order of the JSON object's members.
// For example, attributes POSITION 0 and NORMAL 1 give "NORMAL:1;POSITION:0;" in either order.
std::string attributesKey(const Value& attributes) {
    if (!attributes.isObject()) return {};
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, value] : attributes.asObject()) entries.emplace_back(name, value.toJson());
    std::sort(entries.begin(), entries.end());
    std::string key;
    for (const auto& [name, value] : entries) key += name + ":" + value + ";";
    return key;
}

// three's createPrimitiveKey.
std::string primitiveKey(const Value& primitive) {
    std::string key;
    // A Draco primitive is keyed by its compressed view, its indices and its attribute ids,
    // without mode. Other primitives are keyed by indices, attributes and mode. Morph target
    // attributes are appended in target order.
    const Value& draco = primitive.get("extensions").get(kDraco);
    if (draco.isObject()) {
        key = "draco:" + draco.get("bufferView").toJson() + ":" + draco.get("indices").toJson() + ":" +
              attributesKey(draco.get("attributes"));
    } else {
        key = primitive.get("indices").toJson() + ":" + attributesKey(primitive.get("attributes")) + ":" +
              primitive.get("mode").toJson();
    }
    const Value& targets = primitive.get("targets");
    if (targets.isArray()) {
        for (const Value& target : targets.asArray()) key += ":" + attributesKey(target);
    }
    return key;
}

void decodeDraco(GltfContext& context, const Value& primitive, const Value& extension,
                 render::BufferGeometry& geometry) {
    const GltfDocument& doc = context.doc;
    const size_t view = doc.index("bufferViews", extension.get("bufferView"), "buffer view");
    // The bytes come through bufferViewBytes, so a view that also carries EXT_meshopt_compression
    // is decompressed before Draco sees it.
    const std::span<const uint8_t> bytes = bufferViewBytes(context, view);
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    draco::Decoder decoder;
    auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    if (!type.ok()) throw GltfError("Draco data does not decode: " + type.status().error_msg_string());
    std::unique_ptr<draco::PointCloud> cloud;
    // cloud owns the decoded object. mesh is a non-owning pointer to the same object, set only for
    // triangle meshes. It stays valid after cloud takes ownership, because moving a unique_ptr
    // does not move the object it points to.
    const draco::Mesh* mesh = nullptr;
    if (type.value() == draco::TRIANGULAR_MESH) {
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok()) throw GltfError("Draco mesh does not decode: " + decoded.status().error_msg_string());
        mesh = decoded.value().get();
        cloud = std::move(decoded).value();
    } else if (type.value() == draco::POINT_CLOUD) {
        auto decoded = decoder.DecodePointCloudFromBuffer(&buffer);
        if (!decoded.ok()) throw GltfError("Draco points do not decode: " + decoded.status().error_msg_string());
        cloud = std::move(decoded).value();
    } else {
        throw GltfError("Draco data of an unknown geometry type");
    }
    const size_t points = cloud->num_points();
    const Value& attributeIds = extension.get("attributes");
    const Value& accessors = primitive.get("attributes");
    // Each entry maps a glTF attribute name to a Draco unique attribute id. Draco attributes not
    // listed here are not read.
    if (attributeIds.isObject()) {
        for (const auto& [gltfName, idValue] : attributeIds.asObject()) {
            const std::optional<size_t> id = asIndex(idValue);
            const draco::PointAttribute* attribute = id ? cloud->GetAttributeByUniqueId(uint32_t(*id)) : nullptr;
            if (!attribute) throw GltfError(fmt::format("Draco data lacks attribute {}", gltfName));
            const int components = attribute->num_components();
            if (components < 1 || components > 4) throw GltfError("Draco attribute with a bad component count");
            // The accessor says how the values are typed and whether integers are normalized.
            uint32_t componentType = kFloat;
            bool normalized = false;
            // Without a numeric accessor for this name, the values are taken as unnormalized
            // floats.
            if (accessors.get(gltfName).isNumber()) {
                const Value& accessor = doc.item("accessors", accessors.get(gltfName), "accessor");
                componentType = uint32_t(asIndex(accessor.get("componentType")).value_or(kFloat));
                normalized = accessor.get("normalized").boolOr(false);
            }
            render::BufferAttribute out;
            out.itemSize = components;
            out.array.resize(points * size_t(components));
            float* dst = out.array.data();
            for (size_t p = 0; p < points; ++p) {
                // mapped_index turns a point into its attribute value index, because Draco may
                // share one value among several points. The output is expanded to one item per
                // point.
                const draco::AttributeValueIndex value = attribute->mapped_index(draco::PointIndex(uint32_t(p)));
                if (componentType == kFloat) {
                    attribute->ConvertValue<float>(value, int8_t(components), dst);
                    dst += components;
                } else {
                    int32_t ints[4] = {0, 0, 0, 0};
                    attribute->ConvertValue<int32_t>(value, int8_t(components), ints);
                    for (int c = 0; c < components; ++c) {
                        double v = ints[c];
                        // Normalized integers are scaled the way GL scales them. For example, a
                        // signed byte -128 times 1/127 is about -1.008 and is clamped to -1, while
                        // an unsigned byte 255 becomes 1.
                        if (normalized) v = std::max(v * normalizedComponentScale(componentType), -1.0);
                        *dst++ = float(v);
                    }
                }
            }
            // Setting the attribute under its three name makes the accessor loop in
            // loadPrimitiveGeometry skip it.
            geometry.setAttribute(threeAttributeName(gltfName), std::move(out));
        }
    }
    if (mesh) {
        std::vector<uint32_t> index;
        index.reserve(size_t(mesh->num_faces()) * 3);
        for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
            const auto& face = mesh->face(f);
            // Each Draco face has three corners, so n faces give 3n indices.
            for (int c = 0; c < 3; ++c) index.push_back(face[c].value());
        }
        geometry.setIndex(std::move(index));
    }
}

// Unrolls a strip or fan into a triangle list, where n indices give n-2 triangles. A fan makes (0,
// i, i+1). Any other mode is treated as a strip, and its odd triangles are reversed to keep one
// winding, so strip 0,1,2,3 gives 0,1,2 and 3,2,1. Fewer than 3 indices give an empty list.
std::vector<uint32_t> toTriangles(const std::vector<uint32_t>& index, int mode) {
    std::vector<uint32_t> out;
    if (index.size() < 3) return out;
    const size_t triangles = index.size() - 2;
    out.reserve(triangles * 3);
    if (mode == kTriangleFan) {
        for (size_t i = 1; i <= triangles; ++i) {
            out.push_back(index[0]);
            out.push_back(index[i]);
            out.push_back(index[i + 1]);
        }
    } else {
        for (size_t i = 0; i < triangles; ++i) {
            if (i % 2 == 0) {
                out.push_back(index[i]);
                out.push_back(index[i + 1]);
                out.push_back(index[i + 2]);
            } else {
                out.push_back(index[i + 2]);
                out.push_back(index[i + 1]);
                out.push_back(index[i]);
            }
        }
    }
    return out;
}

// Rejects any attribute with fewer items than position has, and any index at or past the position
// count. Without a position attribute the count is 0: every attribute passes, but any index
// throws.
void checkGeometry(render::BufferGeometry& geometry) {
    const render::BufferAttribute* position = geometry.attribute("position");
    const size_t vertices = position ? position->count() : 0;
    for (const auto& [name, attribute] : geometry.attributes()) {
        if (attribute.count() < vertices) {
            throw GltfError(fmt::format("attribute {} has {} items for {} vertices", name, attribute.count(), vertices));
        }
    }
    if (const auto& index = geometry.index()) {
        for (uint32_t i : *index) {
            if (i >= vertices) throw GltfError(fmt::format("index {} is out of range ({} vertices)", i, vertices));
        }
    }
}

} // namespace

// Core glTF names map to three's attribute names. Any other name is only lowercased; TEXCOORD_4
// becomes texcoord_4, and _CUSTOM becomes _custom.
std::string threeAttributeName(std::string_view gltfName) {
    if (gltfName == "POSITION") return "position";
    if (gltfName == "NORMAL") return "normal";
    if (gltfName == "TANGENT") return "tangent";
    if (gltfName == "TEXCOORD_0") return "uv";
    if (gltfName == "TEXCOORD_1") return "uv1";
    if (gltfName == "TEXCOORD_2") return "uv2";
    if (gltfName == "TEXCOORD_3") return "uv3";
    if (gltfName == "COLOR_0") return "color";
    if (gltfName == "WEIGHTS_0") return "skinWeight";
    if (gltfName == "JOINTS_0") return "skinIndex";
    std::string lower(gltfName);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

int primitiveMode(const Value& primitive) {
    const Value& mode = primitive.get("mode");
    // An absent mode means triangles. A non-numeric mode becomes -1, which is neither strip nor
    // fan, so no rewrite happens.
    return mode.isUndefined() ? kTriangles : int(mode.numberOr(-1));
}

std::shared_ptr<render::BufferGeometry> loadPrimitiveGeometry(GltfContext& context, const Value& primitive) {
    const std::string key = primitiveKey(primitive);
    // Primitives with equal keys get the same shared geometry object, even across different
    // meshes.
    if (auto found = context.geometries.find(key); found != context.geometries.end()) return found->second;

    auto geometry = std::make_shared<render::BufferGeometry>();
    const Value& draco = primitive.get("extensions").get(kDraco);
    if (draco.isObject()) {
        // A Draco extension counts only when extensionsUsed lists it; otherwise loading stops.
        if (!context.doc.extensionUsed(kDraco)) {
            throw GltfError("a primitive is Draco-compressed but the file does not declare the extension");
        }
        decodeDraco(context, primitive, draco, *geometry);
    }
    const Value& attributes = primitive.get("attributes");
    if (!attributes.isObject()) throw GltfError("a primitive has no attributes");
    for (const auto& [gltfName, accessor] : attributes.asObject()) {
        const std::string name = threeAttributeName(gltfName);
        // Accessor values arrive with normalized integers already converted, so only itemSize and
        // the floats are carried over.
        if (geometry->attribute(name)) continue; // provided by Draco
        AccessorValues values = readAccessor(context, accessor);
        render::BufferAttribute attribute;
        attribute.itemSize = values.itemSize;
        attribute.array = std::move(values.array);
        geometry->setAttribute(name, std::move(attribute));
    }
    // An index already set by a Draco mesh takes precedence over the accessor.
    if (!primitive.get("indices").isUndefined() && !geometry->index()) {
        geometry->setIndex(readIndexAccessor(context, primitive.get("indices")));
    }
    const int mode = primitiveMode(primitive);
    // A non-indexed strip or fan first gets the identity index 0..n-1 so that toTriangles can
    // unroll it. Without positions the index stays empty, and an empty index is set.
    if (mode == kTriangleStrip || mode == kTriangleFan) {
        std::vector<uint32_t> index;
        if (geometry->index()) {
            index = *geometry->index();
        } else if (const render::BufferAttribute* position = geometry->attribute("position")) {
            index.resize(position->count());
            for (size_t i = 0; i < index.size(); ++i) index[i] = uint32_t(i);
        }
        geometry->setIndex(toTriangles(index, mode));
    }
    addMorphTargets(context, primitive, *geometry);
    // Runs after the strip and fan rewrite, so the range check covers the final triangle index.
    checkGeometry(*geometry);
    // Only a geometry that passed every check is cached. A throw anywhere above leaves no entry
    // for this key.
    context.geometries.emplace(key, geometry);
    return geometry;
}

} // namespace korvanix::models::gltf
