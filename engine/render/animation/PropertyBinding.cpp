/*
 * Resolves an animation track name to a property of a node in a scene and reads or writes that
 * property through double buffers. The name is parsed once at construction. Binding waits until
 * the first getValue or setValue, then finds the node, optionally a skeleton bone, and maps the
 * property to a Target kind. Root and target are held only weakly, so once either is destroyed the
 * calls do nothing. A failed bind leaves the kind Unavailable, and because only Unbound triggers
 * bind, it is retried only after unbind().
 */
#include "engine/render/animation/PropertyBinding.h"

#include "engine/core/Logger.h"
#include "engine/render/animation/KeyframeTrack.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Node.h"
#include "engine/render/scene/SkinnedMesh.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>

namespace korvanix::render {

namespace {

// The grammar of track names: directories, a node name that may contain dots, an optional object with an
// optional index, and the property with an optional index (ECMAScript semantics, as the name is parsed in three).
const std::regex& trackRe() {
    // With "Armature/Hips.bones[Spine].quaternion": group 1 is "Armature/", group 2 "Hips", groups
    // 3 and 4 "bones" and "Spine", group 5 "quaternion". The greedy node group keeps dots when no
    // object part follows, so "my.node.position" gives node "my.node".
    static const std::regex re(R"(^((?:[^\[\].:/]+[/:])*)([^\[\]:/]+)?(?:\.([^\[\].:/]+)(?:\[(.+)\])?)?\.([^\[\].:/]+)(?:\[(.+)\])?$)",
                               std::regex::ECMAScript | std::regex::optimize);
    return re;
}

// Longer names are rejected and logged just like names that fail to parse.
constexpr size_t kMaxTrackNameLength = 512;

// These are recognised only as a trailing part of the node name; bind() accepts only "bones".
constexpr std::string_view kSupportedObjectNames[] = {"material", "materials", "bones", "map"};

// The whole text must be unsigned decimal digits: "3" gives 3, while "3a", "-1", "" and values too
// large for size_t give nullopt.
std::optional<size_t> parseIndex(const std::string& text) {
    size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Depth-first, in child order, matching name or uuid; the first hit wins. The node passed in is
// never compared itself.
Node* searchSubtree(const Node& node, std::string_view nodeName) {
    for (const auto& child : node.children()) {
        if (child->name() == nodeName || child->uuid() == nodeName) return child.get();
        if (Node* found = searchSubtree(*child, nodeName)) return found;
    }
    return nullptr;
}

} // namespace

std::optional<PropertyBinding::ParsedPath> PropertyBinding::parseTrackName(std::string_view trackName) {
    std::match_results<std::string_view::const_iterator> m;
    // The regular expression engine recurses per character: names from model files are bounded first.
    if (trackName.size() > kMaxTrackNameLength || !std::regex_match(trackName.begin(), trackName.end(), m, trackRe())) {
        logError("THREE.PropertyBinding: Cannot parse trackName: {}", trackName);
        return std::nullopt;
    }
    auto group = [&](size_t i) -> std::optional<std::string> {
        if (!m[i].matched) return std::nullopt;
        return m[i].str();
    };
    ParsedPath parsed;
    parsed.nodeName = group(2);
    parsed.objectName = group(3);
    parsed.objectIndex = group(4);
    parsed.propertyName = m[5].str();
    parsed.propertyIndex = group(6);
    // "node.bones" style names: an object name at the end of the node name.
    if (parsed.nodeName) {
        const size_t lastDot = parsed.nodeName->rfind('.');
        if (lastDot != std::string::npos) {
            const std::string objectName = parsed.nodeName->substr(lastDot + 1);
            if (std::find(std::begin(kSupportedObjectNames), std::end(kSupportedObjectNames), objectName) !=
                std::end(kSupportedObjectNames)) {
                parsed.nodeName = parsed.nodeName->substr(0, lastDot);
                parsed.objectName = objectName;
            }
        }
    }
    return parsed;
}

// For a skinned mesh root, a bone with that name wins over any node found by searching the
// subtree.
Node* PropertyBinding::findNode(Node& root, const std::optional<std::string>& nodeName) {
    if (!nodeName || nodeName->empty() || *nodeName == "." || *nodeName == root.name() || *nodeName == root.uuid())
        return &root;
    if (root.isSkinnedMesh()) {
        if (const auto& skeleton = static_cast<SkinnedMesh&>(root).skeleton()) {
            if (Node* bone = skeleton->getBoneByName(*nodeName)) return bone;
        }
    }
    return searchSubtree(root, *nodeName);
}

// Whitespace becomes '_' and the reserved characters []. : / are dropped, so "Left Arm.001"
// becomes "Left_Arm001".
std::string PropertyBinding::sanitizeNodeName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (std::isspace(static_cast<unsigned char>(c))) out.push_back('_');
        else if (c != '[' && c != ']' && c != '.' && c != ':' && c != '/') out.push_back(c);
    }
    return out;
}

// A name that fails to parse leaves mParsed empty, and bind() then marks the binding Unavailable
// without logging again.
PropertyBinding::PropertyBinding(const std::shared_ptr<Node>& root, std::string path)
    : mRoot(root), mPath(std::move(path)), mParsed(parseTrackName(mPath)) {}

void PropertyBinding::unbind() {
    mTarget.reset();
    mKind = Target::Unbound;
}

void PropertyBinding::bind() {
    // Set before any early return, so every failure below leaves the binding inert instead of
    // Unbound.
    mKind = Target::Unavailable;
    mTarget.reset();
    const std::shared_ptr<Node> root = mRoot.lock();
    if (!root || !mParsed) return;
    const ParsedPath& parsed = *mParsed;
    Node* target = findNode(*root, parsed.nodeName);
    if (target == nullptr) {
        logWarn("THREE.PropertyBinding: No target node found for track: {}.", mPath);
        return;
    }
    if (parsed.objectName) {
        if (*parsed.objectName != "bones") {
            logError("THREE.PropertyBinding: Can not bind to {} of node \"{}\": only nodes and their bones are animated.",
                     *parsed.objectName, target->name());
            return;
        }
        if (!target->isSkinnedMesh() || !static_cast<SkinnedMesh*>(target)->skeleton()) {
            logError("THREE.PropertyBinding: Can not bind to bones as node does not have a skeleton.");
            return;
        }
        const auto& bones = static_cast<SkinnedMesh*>(target)->skeleton()->bones();
        Node* bone = nullptr;
        // The index is first matched against bone names and only then read as a position:
        // "bones[2]" picks bones[2] only if no bone is named "2". With no index, bone stays null
        // and binding fails.
        if (parsed.objectIndex) {
            for (const auto& b : bones)
                if (b && b->name() == *parsed.objectIndex) {
                    bone = b.get();
                    break;
                }
            if (bone == nullptr) {
                if (const auto index = parseIndex(*parsed.objectIndex); index && *index < bones.size())
                    bone = bones[*index].get();
            }
        }
        if (bone == nullptr) {
            logError("THREE.PropertyBinding: Trying to bind to objectIndex of objectName, but is undefined.");
            return;
        }
        target = bone;
    }

    const std::string& property = parsed.propertyName;
    Target kind = Target::Unavailable;
    // For morph weights, the index is looked up in morphTargetDictionary before being read as a
    // number. It is not checked against the influence count here; getValue and setValue check it
    // on each access.
    if (property == "morphTargetInfluences" && target->isMesh()) {
        auto* mesh = static_cast<Mesh*>(target);
        if (!mesh->geometry()) {
            logError("THREE.PropertyBinding: Can not bind to morphTargetInfluences because node does not have a geometry.");
            return;
        }
        if (parsed.propertyIndex) {
            std::optional<size_t> index;
            if (const auto it = mesh->morphTargetDictionary.find(*parsed.propertyIndex);
                it != mesh->morphTargetDictionary.end())
                index = size_t(it->second);
            else
                index = parseIndex(*parsed.propertyIndex);
            if (!index) {
                logError("THREE.PropertyBinding: Trying to update property for track: {}.{}[{}] but it wasn't found.",
                         parsed.nodeName.value_or(""), property, *parsed.propertyIndex);
                return;
            }
            kind = Target::MorphElement;
            mPropertyIndex = *index;
        } else {
            kind = Target::MorphAll;
        }
    } else if (!parsed.propertyIndex) {
        if (property == "position") kind = Target::Position;
        else if (property == "quaternion") kind = Target::Quaternion;
        else if (property == "scale") kind = Target::Scale;
        else if (property == "visible") kind = Target::Visible;
        else if (property == "name") kind = Target::Name;
    }
    if (kind == Target::Unavailable) {
        logError("THREE.PropertyBinding: Trying to update property for track: {}.{} but it wasn't found.",
                 parsed.nodeName.value_or(""), property);
        return;
    }
    mKind = kind;
    mTarget = target->weak_from_this();
}

// Copies at most size numbers, and fewer when the property has fewer components. Quaternions are
// written as x, y, z, w, matching the interpolant's layout.
void PropertyBinding::getValue(double* buffer, size_t size) {
    if (mKind == Target::Unbound) bind();
    const std::shared_ptr<Node> node = mTarget.lock();
    if (!node) return;
    switch (mKind) {
    case Target::Position:
    case Target::Scale: {
        const Vec3& v = mKind == Target::Position ? node->position() : node->scale();
        for (size_t i = 0; i < std::min<size_t>(size, 3); ++i) buffer[i] = v[int(i)];
        break;
    }
    case Target::Quaternion: {
        const Quat& q = node->quaternion();
        const double xyzw[4] = {q.x, q.y, q.z, q.w};
        for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) buffer[i] = xyzw[i];
        break;
    }
    case Target::Visible:
        if (size > 0) buffer[0] = node->visible() ? 1 : 0;
        break;
    case Target::Name:
        // The name is returned as its string-table index, so it fits the number buffers that
        // String tracks use.
        if (size > 0) buffer[0] = KeyframeTrack::internString(node->name());
        break;
    case Target::MorphAll: {
        const auto& influences = static_cast<Mesh&>(*node).morphTargetInfluences;
        for (size_t i = 0; i < std::min(size, influences.size()); ++i) buffer[i] = influences[i];
        break;
    }
    case Target::MorphElement: {
        const auto& influences = static_cast<Mesh&>(*node).morphTargetInfluences;
        if (size > 0) buffer[0] = mPropertyIndex < influences.size() ? influences[mPropertyIndex] : 0;
        break;
    }
    case Target::Unbound:
    case Target::Unavailable: break;
    }
}

void PropertyBinding::setValue(const double* buffer, size_t size) {
    if (mKind == Target::Unbound) bind();
    const std::shared_ptr<Node> node = mTarget.lock();
    // A zero-size buffer writes nothing and does not flag the node's world matrix.
    if (!node || size == 0) return;
    switch (mKind) {
    case Target::Position:
        if (size >= 3) node->setPosition(Vec3(buffer[0], buffer[1], buffer[2]));
        break;
    case Target::Scale:
        if (size >= 3) node->setScale(Vec3(buffer[0], buffer[1], buffer[2]));
        break;
    case Target::Quaternion:
        // The buffer holds x, y, z, w; w is passed to Quat first.
        if (size >= 4) node->setQuaternion(Quat(buffer[3], buffer[0], buffer[1], buffer[2]));
        break;
    // Any nonzero value counts as visible; for Name, an unknown index sets the name to "".
    case Target::Visible: node->setVisible(buffer[0] != 0); break;
    case Target::Name: node->setName(KeyframeTrack::stringValue(buffer[0])); break;
    case Target::MorphAll: {
        auto& influences = static_cast<Mesh&>(*node).morphTargetInfluences;
        for (size_t i = 0; i < std::min(size, influences.size()); ++i) influences[i] = buffer[i];
        break;
    }
    case Target::MorphElement: {
        auto& influences = static_cast<Mesh&>(*node).morphTargetInfluences;
        if (mPropertyIndex < influences.size()) influences[mPropertyIndex] = buffer[0];
        break;
    }
    case Target::Unbound:
    case Target::Unavailable: return;
    }
    // Reached by every bound kind, even when size was too short for Position, Scale or Quaternion
    // to write anything.
    node->setMatrixWorldNeedsUpdate(true);
}

} // namespace korvanix::render
