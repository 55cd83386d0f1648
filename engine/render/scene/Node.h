#pragma once
// A node of the render scene with three.js r182's Object3D semantics: a local transform (position, rotation as
// Euler angles kept in step with a quaternion, scale), its matrix and world matrix with three's update rules
// (matrixAutoUpdate, matrixWorldAutoUpdate, matrixWorldNeedsUpdate), a parent and ordered children, layers,
// visibility and the drawing flags the renderer reads.
//
// Ownership: a parent owns its children (shared_ptr); the parent link is a plain pointer that a parent clears in
// its children when it is destroyed. Create nodes with std::make_shared. Main thread only.

#include "engine/render/scene/Euler.h"
#include "engine/render/scene/Layers.h"
#include "engine/render/scene/SceneMath.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvanix::render {

class Node : public std::enable_shared_from_this<Node> {
public:
    // The up direction new nodes start with (three's Object3D.DEFAULT_UP); used by lookAt.
    static inline const Vec3 kDefaultUp = Vec3(0.0, 1.0, 0.0);

    Node();
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // A process-wide increasing number (three's Object3D.id); breaks ties when sorting for drawing.
    int id() const { return mId; }
    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }

    virtual bool isCamera() const { return false; }
    virtual bool isLight() const { return false; }
    virtual bool isGroup() const { return false; }
    virtual bool isMesh() const { return false; }
    virtual bool isScene() const { return false; }
    virtual bool isBone() const { return false; }
    virtual bool isSkinnedMesh() const { return false; }
    // A mesh drawn as points (render::Points).
    virtual bool isPoints() const { return false; }

    // A random RFC 4122 version 4 identifier (three's uuid), made on first use; animation tracks may name a node
    // by it.
    const std::string& uuid() const;
    void setUuid(std::string uuid) { mUuid = std::move(uuid); }

    // --- Local transform ---
    const Vec3& position() const { return mPosition; }
    void setPosition(const Vec3& position) { mPosition = position; }
    // Setting either the rotation or the quaternion updates the other, as three's change callbacks do.
    const Euler& rotation() const { return mRotation; }
    void setRotation(const Euler& rotation);
    const Quat& quaternion() const { return mQuaternion; }
    void setQuaternion(const Quat& quaternion);
    const Vec3& scale() const { return mScale; }
    void setScale(const Vec3& scale) { mScale = scale; }
    const Vec3& up() const { return mUp; }
    void setUp(const Vec3& up) { mUp = up; }

    const Mat4& matrix() const { return mMatrix; }
    // For nodes without matrixAutoUpdate: the matrix is taken as given (mark matrixWorldNeedsUpdate to propagate).
    void setMatrix(const Mat4& matrix) { mMatrix = matrix; }
    const Mat4& matrixWorld() const { return mMatrixWorld; }
    void setMatrixWorld(const Mat4& matrixWorld) { mMatrixWorld = matrixWorld; }

    bool matrixAutoUpdate() const { return mMatrixAutoUpdate; }
    void setMatrixAutoUpdate(bool on) { mMatrixAutoUpdate = on; }
    bool matrixWorldAutoUpdate() const { return mMatrixWorldAutoUpdate; }
    void setMatrixWorldAutoUpdate(bool on) { mMatrixWorldAutoUpdate = on; }
    bool matrixWorldNeedsUpdate() const { return mMatrixWorldNeedsUpdate; }
    void setMatrixWorldNeedsUpdate(bool on) { mMatrixWorldNeedsUpdate = on; }

    // Filled by the renderer for each draw (camera view * world, and its normal matrix).
    const Mat4& modelViewMatrix() const { return mModelViewMatrix; }
    void setModelViewMatrix(const Mat4& m) { mModelViewMatrix = m; }
    const Mat3& normalMatrix() const { return mNormalMatrix; }
    void setNormalMatrix(const Mat3& m) { mNormalMatrix = m; }

    // --- Drawing flags ---
    Layers& layers() { return mLayers; }
    const Layers& layers() const { return mLayers; }
    bool visible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }
    bool castShadow() const { return mCastShadow; }
    void setCastShadow(bool on) { mCastShadow = on; }
    bool receiveShadow() const { return mReceiveShadow; }
    void setReceiveShadow(bool on) { mReceiveShadow = on; }
    bool frustumCulled() const { return mFrustumCulled; }
    void setFrustumCulled(bool on) { mFrustumCulled = on; }
    double renderOrder() const { return mRenderOrder; }
    void setRenderOrder(double order) { mRenderOrder = order; }

    // --- Transform operations (three's names and semantics) ---
    // Multiplies the local matrix by `m` from the left and decomposes it back into position, rotation, scale.
    void applyMatrix4(const Mat4& m);
    void applyQuaternion(const Quat& q);
    void setRotationFromAxisAngle(const Vec3& axis, double angle);
    void setRotationFromEuler(const Euler& euler);
    void setRotationFromMatrix(const Mat4& m);
    void rotateOnAxis(const Vec3& axis, double angle);      // object space; axis normalised
    void rotateOnWorldAxis(const Vec3& axis, double angle); // world space, assuming no rotated parent
    void rotateX(double angle);
    void rotateY(double angle);
    void rotateZ(double angle);
    void translateOnAxis(const Vec3& axis, double distance);
    void translateX(double distance);
    void translateY(double distance);
    void translateZ(double distance);
    Vec3 localToWorld(const Vec3& point);
    Vec3 worldToLocal(const Vec3& point);
    // Turns the node to face a world point (cameras and lights point their -z axis at it, others their +z).
    // Not correct under non-uniformly scaled parents, as in three.
    void lookAt(const Vec3& target);

    // --- Hierarchy ---
    Node* parent() const { return mParent; }
    const std::vector<std::shared_ptr<Node>>& children() const { return mChildren; }
    // Adds a child, taking it from its current parent. Refuses (logging an error) the node itself and any of its
    // ancestors, which would make a cycle.
    bool add(const std::shared_ptr<Node>& child);
    // Removes a direct child; false when it is not one.
    bool remove(Node* child);
    void removeFromParent();
    void clear();
    // Adds a child while keeping its world transform (not correct under non-uniform scales, as in three).
    bool attach(const std::shared_ptr<Node>& child);
    bool isAncestorOf(const Node* node) const;

    Node* getObjectById(int id);
    Node* getObjectByName(std::string_view name);

    Vec3 getWorldPosition();
    Quat getWorldQuaternion();
    Vec3 getWorldScale();
    // The node's +z axis in world space (cameras: -z, where they look).
    virtual Vec3 getWorldDirection();

    // Pre-order traversals; the callback must not change the hierarchy being walked.
    void traverse(const std::function<void(Node&)>& callback);
    // Skips invisible nodes and their descendants.
    void traverseVisible(const std::function<void(Node&)>& callback);
    void traverseAncestors(const std::function<void(Node&)>& callback);

    // --- Matrix updates ---
    // matrix = compose(position, quaternion, scale); flags the world matrix for update.
    void updateMatrix();
    // Recomputes world matrices of this subtree where needed (or everywhere with force), three's updateMatrixWorld.
    virtual void updateMatrixWorld(bool force = false);
    // Recomputes this node's world matrix, optionally its ancestors' first and its descendants' after.
    virtual void updateWorldMatrix(bool updateParents, bool updateChildren);

private:
    int mId;
    std::string mName;
    mutable std::string mUuid;
    Node* mParent = nullptr;
    std::vector<std::shared_ptr<Node>> mChildren;

    Vec3 mUp = kDefaultUp;
    Vec3 mPosition = Vec3(0.0);
    Euler mRotation;
    Quat mQuaternion = kIdentityQuat;
    Vec3 mScale = Vec3(1.0);

    Mat4 mMatrix = Mat4(1.0);
    Mat4 mMatrixWorld = Mat4(1.0);
    Mat4 mModelViewMatrix = Mat4(1.0);
    Mat3 mNormalMatrix = Mat3(1.0);
    bool mMatrixAutoUpdate = true;
    bool mMatrixWorldAutoUpdate = true;
    bool mMatrixWorldNeedsUpdate = false;

    Layers mLayers;
    bool mVisible = true;
    bool mCastShadow = false;
    bool mReceiveShadow = false;
    bool mFrustumCulled = true;
    double mRenderOrder = 0;
};

// A node that only groups others. Its renderOrder orders its whole subtree before the individual orders
// (three's groupOrder).
class Group : public Node {
public:
    bool isGroup() const override { return true; }
};

} // namespace korvanix::render
