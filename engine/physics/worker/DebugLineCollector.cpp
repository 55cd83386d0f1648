/*
 * Bullet calls these while drawing debug geometry. Each segment appends six position floats and
 * its colour twice, and each contact point becomes a segment along its normal.
 */
#include "engine/physics/worker/DebugLineCollector.h"

#include "engine/core/Logger.h"

namespace korvanix::physics {

std::vector<float> DebugLineCollector::vertices() const { return mVertices; }

std::vector<float> DebugLineCollector::colors() const { return mColors; }

void DebugLineCollector::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
    // Both buffers grow by six together, so checking the vertices bounds both. At 2,999,995 floats
    // the next line is dropped.
    if (mVertices.size() + 6 > kBufferSize) return;
    mVertices.insert(mVertices.end(), {from.x(), from.y(), from.z(), to.x(), to.y(), to.z()});
    mColors.insert(mColors.end(), {color.x(), color.y(), color.z(), color.x(), color.y(), color.z()});
}

void DebugLineCollector::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                                          int, const btVector3& color) {
    drawLine(pointOnB, pointOnB + normalOnB * distance, color);
}

void DebugLineCollector::reportErrorWarning(const char* warning) {
    logWarn("[PHYSICS] {}", warning);
}

} // namespace korvanix::physics
