#pragma once
// The GL copy of a BufferGeometry: one buffer per attribute and an index buffer, plus one vertex array object
// per program that draws it (attribute locations differ between programs). Re-uploads when the geometry's
// version changes. GL work: main thread, context current.

#include "engine/render/GlProgram.h"
#include "engine/render/scene/BufferGeometry.h"

#include <epoxy/gl.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace korvanix::render {

class GlGeometry {
public:
    // `boundVertexArray`: where the owner records which vertex array object is bound (GlState's), so that a
    // draw of the same geometry with the same program binds nothing; nullptr: bind every time.
    explicit GlGeometry(GLuint* boundVertexArray = nullptr) : mBound(boundVertexArray) {}
    ~GlGeometry();
    GlGeometry(const GlGeometry&) = delete;
    GlGeometry& operator=(const GlGeometry&) = delete;

    // Uploads (again) when the geometry changed since the last call.
    void update(const BufferGeometry& geometry);
    // Binds the vertex array for this program; attributes the program reads but the geometry lacks keep GL's
    // current default value.
    void bind(const GlProgram& program);
    // Draws triangles: the whole draw range, or `count` indices (vertices) from `start`.
    void draw(int start, int count) const;
    void drawAll() const;

private:
    struct Buffer {
        std::string name;
        GLuint buffer = 0;
        int itemSize = 3;
        bool normalized = false;
    };
    void release();
    void bindVertexArray(GLuint vao);

    GLuint* mBound;
    int mGeometryId = -1;
    int mVersion = -1;
    std::vector<Buffer> mBuffers;
    GLuint mIndexBuffer = 0;
    int mIndexCount = 0;
    int mVertexCount = 0;
    int mDrawStart = 0;
    int mDrawCount = 0;
    std::unordered_map<uint64_t, GLuint> mVertexArrays; // program serial -> VAO
    uint64_t mLastSerial = 0; // the last program bound for, and its VAO (serials start at 1)
    GLuint mLastVertexArray = 0;
};

} // namespace korvanix::render
