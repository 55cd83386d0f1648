#pragma once
// The camera base (three's Camera): a node whose inverse world matrix is the view matrix, kept in step on every
// world-matrix update, and which holds a projection matrix and its inverse. Cameras look down their -z axis.

#include "engine/render/scene/Node.h"

namespace korvanix::render {

class Camera : public Node {
public:
    bool isCamera() const override { return true; }

    const Mat4& matrixWorldInverse() const { return mMatrixWorldInverse; }
    const Mat4& projectionMatrix() const { return mProjectionMatrix; }
    const Mat4& projectionMatrixInverse() const { return mProjectionMatrixInverse; }
    // Depth runs from 1 (near) to 0 (far) instead of the other way round.
    bool reversedDepth() const { return mReversedDepth; }
    void setReversedDepth(bool on) { mReversedDepth = on; }

    virtual void updateProjectionMatrix() = 0;
    // Whether the projection is orthographic (the shaders' isOrthographic uniform).
    virtual bool isOrthographic() const = 0;

    Vec3 getWorldDirection() override;
    void updateMatrixWorld(bool force = false) override;
    void updateWorldMatrix(bool updateParents, bool updateChildren) override;

protected:
    void setProjection(const Mat4& projection);

private:
    Mat4 mMatrixWorldInverse = Mat4(1.0);
    Mat4 mProjectionMatrix = Mat4(1.0);
    Mat4 mProjectionMatrixInverse = Mat4(1.0);
    bool mReversedDepth = false;
};

// A sub-rectangle of a larger view (three's view offset), for multi-screen setups and tiled rendering.
struct ViewOffset {
    bool enabled = true;
    double fullWidth = 1;
    double fullHeight = 1;
    double offsetX = 0;
    double offsetY = 0;
    double width = 1;
    double height = 1;
};

} // namespace korvanix::render
