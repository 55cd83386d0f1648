#pragma once
// The GL copy of a BufferGeometry: one buffer per attribute and an index buffer, plus one vertex array object
// per program that draws it (attribute locations differ between programs). Re-uploads when the geometry's
// version changes. Wireframe materials draw the triangles' edges as lines from an index of its own, made the
// first time one asks for it. GL work: main thread, context current.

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
    // Makes the edge index for wireframe drawing (a-b, b-c, c-a per triangle) unless it is there; false when the
    // geometry has neither an index nor positions. Call after update() with the same geometry.
    bool prepareWireframe(const BufferGeometry& geometry);
    // Number of indices in the edge index: twice the triangles' (0 before prepareWireframe()).
    int wireframeIndexCount() const { return mWireframeIndexCount; }
    // Binds the vertex array for this program, with the edge index when `wireframe`; attributes the program reads
    // but the geometry lacks keep GL's current default value.
    void bind(const GlProgram& program, bool wireframe = false);
    // Draws triangles (or, with `wireframe`, lines from the edge index): the whole draw range, or `count`
    // indices (vertices) from `start`.
    // Triangles, or with `wireframe` the edge index as lines, or with `points` every vertex (or index) a point.
    void draw(int start, int count, bool wireframe = false, bool points = false) const;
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
    GLuint mWireframeIndexBuffer = 0;
    int mWireframeIndexCount = 0;
    int mVertexCount = 0;
    int mDrawStart = 0;
    int mDrawCount = 0;
    // Keyed by program serial and wireframe (serial * 2 + wireframe): the element binding is vertex array state.
    std::unordered_map<uint64_t, GLuint> mVertexArrays;
    uint64_t mLastKey = 0; // the last key bound for, and its VAO (serials start at 1, so 0 is never a key)
    GLuint mLastVertexArray = 0;
};

} // namespace korvanix::render
