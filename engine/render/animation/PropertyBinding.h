#pragma once
// Resolves an animation track's name to a property of a node below a root and reads or writes it as numbers
// (three.js r182's PropertyBinding). Track names:
//   [directories/]nodeName[.objectName[objectIndex]].propertyName[propertyIndex]
// The node is found by name or uuid: the root itself for an empty name or the root's own, a bone of the root's
// skeleton, else the first match in a depth-first search of the root's descendants. Object "bones" with an index
// (a bone's name or number) retargets to that bone of the node's skeleton.
//
// Properties of nodes: "position", "scale" (3 numbers), "quaternion" (x, y, z, w; the Euler rotation follows),
// "visible" (0 or 1), "name" (string tracks), and on meshes "morphTargetInfluences", whole or one element by index
// or target name. Anything else logs three's error once at bind time and the binding stays inert. A write marks
// the node's world matrix for update. Nodes are held weakly: a node that is gone is neither read nor written.
// Main thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvanix::render {

class Node;

class PropertyBinding {
public:
    struct ParsedPath {
        std::optional<std::string> nodeName;
        std::optional<std::string> objectName;
        std::optional<std::string> objectIndex;
        std::string propertyName;
        std::optional<std::string> propertyIndex;
    };

    // The parts of a track name; nullopt (with an error logged) when it cannot be parsed or is longer than 512
    // characters.
    static std::optional<ParsedPath> parseTrackName(std::string_view trackName);
    // The node a track's node name refers to below `root` (see above), or nullptr.
    static Node* findNode(Node& root, const std::optional<std::string>& nodeName);
    // A node name usable in a track name: white space becomes "_", the reserved characters "[].:/" go.
    static std::string sanitizeNodeName(std::string_view name);

    // `root` must be owned by a shared_ptr. Resolution happens on the first read or write (or bind()).
    PropertyBinding(const std::shared_ptr<Node>& root, std::string path);

    const std::string& path() const { return mPath; }
    // The root this binding resolves against (nullptr once it is gone).
    std::shared_ptr<Node> rootNode() const { return mRoot.lock(); }

    void bind();
    void unbind();
    // Reads `size` numbers of the property into `buffer` / writes them from it.
    void getValue(double* buffer, size_t size);
    void setValue(const double* buffer, size_t size);

private:
    enum class Target { Unbound, Unavailable, Position, Quaternion, Scale, Visible, Name, MorphAll, MorphElement };

    std::weak_ptr<Node> mRoot;
    std::string mPath;
    std::optional<ParsedPath> mParsed;
    std::weak_ptr<Node> mTarget;
    Target mKind = Target::Unbound;
    size_t mPropertyIndex = 0;
};

} // namespace korvanix::render
