/*
 * Implements the scene node: a lazily made uuid, a local transform whose Euler and quaternion
 * forms setRotation and setQuaternion keep in step, raw parent links matching shared child
 * ownership, and the matrix updates. World matrices change only when updateMatrixWorld,
 * updateWorldMatrix or setMatrixWorld run. World queries, lookAt and attach first call
 * updateWorldMatrix(true, false), so they read a world matrix built from current ancestors.
 */
#include "engine/render/scene/Node.h"

#include "engine/core/Logger.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>

namespace korvanix::render {

namespace {

// Shared by all nodes; each constructor takes the next value, so ids are unique and rise in
// creation order within a process.
std::atomic<int> gNextNodeId{0};

const Vec3 kXAxis(1.0, 0.0, 0.0);
const Vec3 kYAxis(0.0, 1.0, 0.0);
const Vec3 kZAxis(0.0, 0.0, 1.0);

} // namespace

Node::Node() : mId(gNextNodeId++) {}

const std::string& Node::uuid() const {
    // Made on first request, so a node whose uuid is never asked for costs no random draw; a
    // non-empty value from setUuid is returned unchanged.
    if (mUuid.empty()) {
        // The generator is shared by every node, so only the two draws are locked; the formatting
        // works on local copies.
        static std::mutex mutex;
        static std::mt19937_64 engine{std::random_device{}()};
        uint64_t a = 0;
        uint64_t b = 0;
        {
            std::lock_guard lock(mutex);
            a = engine();
            b = engine();
        }
        a = (a & ~0xf000ull) | 0x4000ull;                           // version 4
        b = (b & ~(0xc000ull << 48)) | (0x8000ull << 48);           // variant 10
        static const char* kHex = "0123456789ABCDEF";
        std::string text;
        text.reserve(36);
        // Writes the bytes of a then b, most significant first, as two uppercase hex digits each;
        // dashes before bytes 4, 6, 8 and 10 give 8-4-4-4-12 digit groups, 36 characters.
        for (int i = 0; i < 16; ++i) {
            const uint64_t word = i < 8 ? a : b;
            const int shift = 56 - 8 * (i % 8);
            const auto byte = unsigned((word >> shift) & 0xffu);
            if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 0xf]);
        }
        mUuid = std::move(text);
    }
    return mUuid;
}

Node::~Node() {
    // A child kept alive by another owner would otherwise point at this destroyed node.
    for (const std::shared_ptr<Node>& child : mChildren) child->mParent = nullptr;
}

void Node::setRotation(const Euler& rotation) {
    mRotation = rotation;
    mQuaternion = rotation.toQuaternion();
}

void Node::setQuaternion(const Quat& quaternion) {
    mQuaternion = quaternion;
    mRotation = Euler::fromQuaternion(quaternion, mRotation.order);
}

void Node::applyMatrix4(const Mat4& m) {
    // Brings the local matrix up to date with position, quaternion and scale first, so `m` is
    // applied to the current transform rather than a stale matrix.
    if (mMatrixAutoUpdate) updateMatrix();
    mMatrix = multiplyMatrices(m, mMatrix);
    Quat quaternion;
    // Decomposed back because position, quaternion and scale are what the next updateMatrix
    // rebuilds mMatrix from.
    decomposeMatrix(mMatrix, mPosition, quaternion, mScale);
    setQuaternion(quaternion);
}

void Node::applyQuaternion(const Quat& q) {
    setQuaternion(multiplyQuaternions(q, mQuaternion));
}

void Node::setRotationFromAxisAngle(const Vec3& axis, double angle) {
    setQuaternion(quaternionFromAxisAngle(axis, angle));
}

void Node::setRotationFromEuler(const Euler& euler) {
    setQuaternion(euler.toQuaternion());
}

void Node::setRotationFromMatrix(const Mat4& m) {
    setQuaternion(quaternionFromRotationMatrix(m));
}

void Node::rotateOnAxis(const Vec3& axis, double angle) {
    // Multiplying on the right turns about the axis in the node's own frame; rotateOnWorldAxis
    // multiplies on the left, turning in the parent's frame.
    setQuaternion(multiplyQuaternions(mQuaternion, quaternionFromAxisAngle(axis, angle)));
}

void Node::rotateOnWorldAxis(const Vec3& axis, double angle) {
    setQuaternion(multiplyQuaternions(quaternionFromAxisAngle(axis, angle), mQuaternion));
}

void Node::rotateX(double angle) {
    rotateOnAxis(kXAxis, angle);
}

void Node::rotateY(double angle) {
    rotateOnAxis(kYAxis, angle);
}

void Node::rotateZ(double angle) {
    rotateOnAxis(kZAxis, angle);
}

void Node::translateOnAxis(const Vec3& axis, double distance) {
    // The axis is turned by the node's rotation, so translateZ moves along the node's own z axis;
    // scale is not applied.
    mPosition += render::applyQuaternion(axis, mQuaternion) * distance;
}

void Node::translateX(double distance) {
    translateOnAxis(kXAxis, distance);
}

void Node::translateY(double distance) {
    translateOnAxis(kYAxis, distance);
}

void Node::translateZ(double distance) {
    translateOnAxis(kZAxis, distance);
}

Vec3 Node::localToWorld(const Vec3& point) {
    updateWorldMatrix(true, false);
    return render::applyMatrix4(point, mMatrixWorld);
}

Vec3 Node::worldToLocal(const Vec3& point) {
    updateWorldMatrix(true, false);
    return render::applyMatrix4(point, invertMatrix(mMatrixWorld));
}

void Node::lookAt(const Vec3& target) {
    updateWorldMatrix(true, false);
    const Vec3 position = matrixPosition(mMatrixWorld);
    // Cameras and lights look down -z, so eye and target are swapped against other nodes, which
    // turn +z toward the target.
    const Mat4 rotation = isCamera() || isLight() ? lookAtRotation(position, target, mUp)
                                                  : lookAtRotation(target, position, mUp);
    Quat quaternion = quaternionFromRotationMatrix(rotation);
    if (mParent != nullptr) {
        const Quat parentRotation = quaternionFromRotationMatrix(extractRotation(mParent->mMatrixWorld));
        // Undoes the parent's world rotation (the conjugate inverts a unit quaternion) to turn the
        // world facing into a local one.
        quaternion = multiplyQuaternions(glm::conjugate(parentRotation), quaternion);
    }
    setQuaternion(quaternion);
}

bool Node::isAncestorOf(const Node* node) const {
    for (const Node* n = node != nullptr ? node->mParent : nullptr; n != nullptr; n = n->mParent) {
        if (n == this) return true;
    }
    return false;
}

bool Node::add(const std::shared_ptr<Node>& child) {
    if (!child) return false;
    if (child.get() == this) {
        logError("THREE.Object3D.add: object can't be added as a child of itself.");
        return false;
    }
    // three would accept this and then recurse forever through the cycle on the next matrix update.
    if (child->isAncestorOf(this)) {
        logError("THREE.Object3D.add: object can't be added as a child of its own descendant.");
        return false;
    }
    const std::shared_ptr<Node> keep = child; // removeFromParent may drop the last other owner
    // Unlinks the child from any previous parent first, so it is never listed twice; re-adding an
    // existing child moves it to the end of mChildren.
    keep->removeFromParent();
    keep->mParent = this;
    mChildren.push_back(keep);
    return true;
}

bool Node::remove(Node* child) {
    // Matches by pointer among direct children only; a grandchild or null finds nothing and
    // returns false.
    const auto it = std::find_if(mChildren.begin(), mChildren.end(),
                                 [child](const std::shared_ptr<Node>& c) { return c.get() == child; });
    if (it == mChildren.end()) return false;
    const std::shared_ptr<Node> keep = *it; // the child may live on elsewhere; destroy it after unlinking
    keep->mParent = nullptr;
    mChildren.erase(it);
    return true;
}

void Node::removeFromParent() {
    if (mParent != nullptr) mParent->remove(this);
}

void Node::clear() {
    // Moving out first leaves the list empty before links are cleared; children with no other
    // owner are destroyed when `children` goes out of scope.
    const std::vector<std::shared_ptr<Node>> children = std::move(mChildren);
    mChildren.clear();
    for (const std::shared_ptr<Node>& child : children) child->mParent = nullptr;
}

bool Node::attach(const std::shared_ptr<Node>& child) {
    if (!child) return false;
    if (child.get() == this || child->isAncestorOf(this)) {
        logError("THREE.Object3D.attach: object can't be attached to itself or to its own descendant.");
        return false;
    }
    updateWorldMatrix(true, false);
    // m = inverse(new parent world) * old parent world, so the child's world stays the same. For
    // an unrotated new parent at x = 5 and an unparented child at x = 7, the child's local x
    // becomes 2.
    Mat4 m = invertMatrix(mMatrixWorld);
    if (child->mParent != nullptr) {
        child->mParent->updateWorldMatrix(true, false);
        m = multiplyMatrices(m, child->mParent->mMatrixWorld);
    }
    child->applyMatrix4(m);
    const std::shared_ptr<Node> keep = child;
    keep->removeFromParent();
    keep->mParent = this;
    mChildren.push_back(keep);
    keep->updateWorldMatrix(false, true);
    return true;
}

Node* Node::getObjectById(int id) {
    if (mId == id) return this;
    for (const std::shared_ptr<Node>& child : mChildren) {
        if (Node* found = child->getObjectById(id)) return found;
    }
    return nullptr;
}

Node* Node::getObjectByName(std::string_view name) {
    if (mName == name) return this;
    for (const std::shared_ptr<Node>& child : mChildren) {
        if (Node* found = child->getObjectByName(name)) return found;
    }
    return nullptr;
}

Vec3 Node::getWorldPosition() {
    updateWorldMatrix(true, false);
    return matrixPosition(mMatrixWorld);
}

Quat Node::getWorldQuaternion() {
    updateWorldMatrix(true, false);
    Vec3 position;
    Quat quaternion;
    Vec3 scale;
    decomposeMatrix(mMatrixWorld, position, quaternion, scale);
    return quaternion;
}

Vec3 Node::getWorldScale() {
    updateWorldMatrix(true, false);
    Vec3 position;
    Quat quaternion;
    Vec3 scale;
    decomposeMatrix(mMatrixWorld, position, quaternion, scale);
    return scale;
}

Vec3 Node::getWorldDirection() {
    updateWorldMatrix(true, false);
    // Column 2 of the world matrix is the local +z axis in world space, stretched by world scale;
    // normalising removes that length.
    return normalized(Vec3(mMatrixWorld[2][0], mMatrixWorld[2][1], mMatrixWorld[2][2]));
}

void Node::traverse(const std::function<void(Node&)>& callback) {
    callback(*this);
    for (size_t i = 0; i < mChildren.size(); ++i) mChildren[i]->traverse(callback);
}

void Node::traverseVisible(const std::function<void(Node&)>& callback) {
    if (!mVisible) return;
    callback(*this);
    for (size_t i = 0; i < mChildren.size(); ++i) mChildren[i]->traverseVisible(callback);
}

void Node::traverseAncestors(const std::function<void(Node&)>& callback) {
    for (Node* n = mParent; n != nullptr; n = n->mParent) callback(*n);
}

void Node::updateMatrix() {
    mMatrix = composeMatrix(mPosition, mQuaternion, mScale);
    mMatrixWorldNeedsUpdate = true;
}

void Node::updateMatrixWorld(bool force) {
    if (mMatrixAutoUpdate) updateMatrix();
    // Once this world matrix is rebuilt, force is set so every descendant rebuilds too, since
    // their parent's world changed.
    if (mMatrixWorldNeedsUpdate || force) {
        if (mMatrixWorldAutoUpdate) {
            mMatrixWorld = mParent == nullptr ? mMatrix : multiplyMatrices(mParent->mMatrixWorld, mMatrix);
        }
        mMatrixWorldNeedsUpdate = false;
        force = true;
    }
    for (size_t i = 0; i < mChildren.size(); ++i) mChildren[i]->updateMatrixWorld(force);
}

void Node::updateWorldMatrix(bool updateParents, bool updateChildren) {
    if (updateParents && mParent != nullptr) mParent->updateWorldMatrix(true, false);
    if (mMatrixAutoUpdate) updateMatrix();
    // Ignores mMatrixWorldNeedsUpdate and never clears it; updateMatrix above sets it, so the next
    // updateMatrixWorld rebuilds this subtree again.
    if (mMatrixWorldAutoUpdate) {
        mMatrixWorld = mParent == nullptr ? mMatrix : multiplyMatrices(mParent->mMatrixWorld, mMatrix);
    }
    if (updateChildren) {
        for (size_t i = 0; i < mChildren.size(); ++i) mChildren[i]->updateWorldMatrix(false, true);
    }
}

} // namespace korvanix::render
