#pragma once
// Copies of node trees with three.js r182's Object3D.clone semantics: a new node of the same kind carrying the
// source's name, transform, matrices, flags and layers, with copies of its children when recursive. Meshes share
// their geometry and materials with the source. Kinds that carry state of their own (skinned meshes and their
// bones) are handled here beside the plain ones, so every caller gets the same copy. Main thread, or any one
// thread that owns the tree.

#include "engine/render/scene/Node.h"

#include <memory>

namespace korvanix::render {

// Skinned meshes of the copy are bound to skeletons of their own made of the copied bones (three's
// SkeletonUtils.clone); morph target influences are copied.
std::shared_ptr<Node> cloneNode(const Node& source, bool recursive = true);

// A copy of the tree in which every mesh (skinned ones too, which lose their skeleton) is a points node sharing
// its geometry and materials: a model shown as a point cloud.
std::shared_ptr<Node> cloneAsPoints(const Node& source);

// Copies the Object3D properties of `source` onto `target` (not its children).
void copyNodeProperties(Node& target, const Node& source);

} // namespace korvanix::render
