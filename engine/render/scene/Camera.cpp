/*
 * Each override runs the Node version first and then inverts the fresh world matrix, so the view
 * matrix never lags a world update; setProjection likewise stores a projection together with its
 * inverse.
 */
#include "engine/render/scene/Camera.h"

namespace korvanix::render {

Vec3 Camera::getWorldDirection() {
    // Node's direction is negated because the camera looks down its -z axis.
    return -Node::getWorldDirection();
}

void Camera::updateMatrixWorld(bool force) {
    Node::updateMatrixWorld(force);
    mMatrixWorldInverse = invertMatrix(matrixWorld());
}

void Camera::updateWorldMatrix(bool updateParents, bool updateChildren) {
    Node::updateWorldMatrix(updateParents, updateChildren);
    mMatrixWorldInverse = invertMatrix(matrixWorld());
}

void Camera::setProjection(const Mat4& projection) {
    mProjectionMatrix = projection;
    mProjectionMatrixInverse = invertMatrix(projection);
}

} // namespace korvanix::render
