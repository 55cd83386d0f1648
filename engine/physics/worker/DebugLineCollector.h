#pragma once
// Bullet's debug drawer for the physics thread: collects line segments (two vertices of three floats and their
// colours) into two buffers that keep their capacity from step to step, up to a fixed limit.

#include <LinearMath/btIDebugDraw.h>

#include <cstddef>
#include <vector>

namespace korvanix::physics {

class DebugLineCollector : public btIDebugDraw {
public:
    // Floats per buffer; lines past it are dropped.
    static constexpr std::size_t kBufferSize = 3'000'000;

    void clear() {
        mVertices.clear();
        mColors.clear();
    }
    // The filled parts of the two buffers.
    std::vector<float> vertices() const;
    std::vector<float> colors() const;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* warning) override;
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mMode = mode; }
    int getDebugMode() const override { return mMode; }

private:
    std::vector<float> mVertices, mColors;
    int mMode = 0;
};

} // namespace korvanix::physics
