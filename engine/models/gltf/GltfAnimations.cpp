/*
 * Builds one animation clip per glTF animation, in the document's order. For each channel it looks
 * up the target node among the nodes already built, reads the sampler's input (key times) and
 * output accessors, and maps the glTF path to a track property and value type. It then makes one
 * keyframe track for each target name. Three kinds of channel are skipped: one with no node, one
 * whose node was not built, and one with an unknown path. A missing sampler, a sampler with no
 * keys, or a sampler with too few outputs throws GltfError instead.
 */
#include "engine/models/gltf/GltfAnimations.h"

#include "engine/models/gltf/GltfAccessors.h"
#include "engine/render/scene/Mesh.h"

#include <fmt/format.h>

#include <optional>

namespace korvanix::models::gltf {

namespace {

// The node property a glTF path animates and the kind of value each key holds. property views
// string literals, so it outlives the call that returns it.
struct PathInfo {
    std::string_view property;
    render::TrackValueType type;
};

// Only the four core glTF paths map to a property. Any other path yields nothing, and the caller
// then warns once and skips the channel.
std::optional<PathInfo> pathInfo(std::string_view path) {
    if (path == "translation") return PathInfo{"position", render::TrackValueType::Vector};
    if (path == "rotation") return PathInfo{"quaternion", render::TrackValueType::Quaternion};
    if (path == "scale") return PathInfo{"scale", render::TrackValueType::Vector};
    if (path == "weights") return PathInfo{"morphTargetInfluences", render::TrackValueType::Number};
    return std::nullopt;
}

// Tracks bind to nodes by name. A node with an empty name falls back to its uuid, so two unnamed
// nodes still get distinct track targets.
std::string targetName(const render::Node& node) {
    return node.name().empty() ? node.uuid() : node.name();
}

} // namespace

std::vector<std::shared_ptr<render::AnimationClip>> loadAnimations(GltfContext& context,
                                                                   const GltfNodeObjects& objects) {
    std::vector<std::shared_ptr<render::AnimationClip>> clips;
    const GltfDocument& doc = context.doc;
    for (size_t a = 0; a < doc.count("animations"); ++a) {
        const Value& def = doc.item("animations", a, "animation");
        const Value& channels = def.get("channels");
        const Value& samplers = def.get("samplers");
        std::vector<std::shared_ptr<render::KeyframeTrack>> tracks;
        for (size_t c = 0; channels.isArray() && c < channels.size(); ++c) {
            const Value& channel = channels.at(c);
            const Value& target = channel.get("target");
            // A channel without a target node is skipped quietly. A node index that is present but
            // invalid throws in index() on the next line.
            if (target.get("node").isUndefined()) continue;
            const size_t nodeIndex = doc.index("nodes", target.get("node"), "animated node");
            const std::shared_ptr<render::Node>& node = objects.nodes[nodeIndex];
            // A null slot is a node that was not built into the scene, so its channels are
            // dropped.
            if (!node) continue;
            const std::optional<size_t> samplerIndex = asIndex(channel.get("sampler"));
            if (!samplerIndex || !samplers.isArray() || *samplerIndex >= samplers.size())
                throw GltfError(fmt::format("channel {} of animation {} names no sampler", c, a));
            const Value& sampler = samplers.at(*samplerIndex);
            const std::string path = target.get("path").stringOr("");
            const AccessorValues input = readAccessor(context, sampler.get("input"));
            AccessorValues output = readAccessor(context, sampler.get("output"));
            // Both accessors have been read before the path is checked, so a faulty accessor
            // throws even on a channel that is then skipped.
            const std::optional<PathInfo> info = pathInfo(path);
            if (!info) {
                context.warnOnce(fmt::format("THREE.GLTFLoader: animation path \"{}\" is not animated", path));
                continue;
            }
            // A sampler with an empty input throws rather than being skipped.
            if (input.count == 0) throw GltfError(fmt::format("sampler {} of animation {} has no keys", *samplerIndex, a));
            const std::string interpolationName = sampler.get("interpolation").stringOr("LINEAR");
            render::Interpolation interpolation = render::Interpolation::Linear;
            if (interpolationName == "STEP") interpolation = render::Interpolation::Discrete;
            else if (interpolationName == "CUBICSPLINE") interpolation = render::Interpolation::GltfCubicSpline;
            // Enough output values for every key (three values per key for a cubic spline).
            const size_t perKey = interpolation == render::Interpolation::GltfCubicSpline ? 3 : 1;
            // Counts are in accessor items, not floats. For example, 4 keys of a VEC3 CUBICSPLINE
            // sampler need 12 items (36 floats), and 4 LINEAR keys need 4. Surplus outputs pass
            // the check.
            if (output.count < input.count * perKey)
                throw GltfError(fmt::format("sampler {} of animation {} has {} outputs for {} keys", *samplerIndex, a,
                                            output.count, input.count));

            std::vector<std::string> names;
            // For weights, every mesh under the node (the node included) that has morph influences
            // gets its own track over the same keys. When no such mesh exists, the channel yields
            // no track.
            if (path == "weights") {
                node->traverse([&](render::Node& object) {
                    if (object.isMesh() && !static_cast<render::Mesh&>(object).morphTargetInfluences.empty())
                        names.push_back(targetName(object));
                });
            } else {
                names.push_back(targetName(*node));
            }
            node->updateMatrix();
            // Each name gets its own track over the same input and output values, named
            // "<name>.<property>".
            for (const std::string& name : names) {
                tracks.push_back(std::make_shared<render::KeyframeTrack>(
                    info->type, name + "." + std::string(info->property), input.array, output.array, interpolation));
            }
        }
        // An animation without a non-empty string name is named by its index; the third animation,
        // for example, becomes animation_2.
        const std::string name = def.get("name").isString() && !def.get("name").asString().empty()
                                     ? def.get("name").asString()
                                     : "animation_" + std::to_string(a);
        // The clip is made even when every channel was skipped, so it may hold no tracks.
        clips.push_back(std::make_shared<render::AnimationClip>(name, -1, std::move(tracks)));
    }
    return clips;
}

} // namespace korvanix::models::gltf
