/*
 * Mirrors one BufferGeometry in GL buffers. update() uploads every attribute and the index
 * whenever the geometry id or version differs, and discards all earlier GL objects.
 * prepareWireframe() adds an edge index, bind() finds or builds the vertex array for a program and
 * wireframe flag, and draw() issues the draw call. The bound vertex array is recorded through a
 * pointer shared with the owner, so a bind that would change nothing makes no GL call.
 */
#include "engine/render/GlGeometry.h"

#include <algorithm>

namespace korvanix::render {

GlGeometry::~GlGeometry() {
    release();
}

void GlGeometry::bindVertexArray(GLuint vao) {
    if (mBound != nullptr) {
        // When the same array is already bound, no GL call is made; otherwise the record is
        // updated before binding.
        if (*mBound == vao) return;
        *mBound = vao;
    }
    glBindVertexArray(vao);
}

void GlGeometry::release() {
    for (auto& [program, vao] : mVertexArrays) {
        // GL unbinds a deleted vertex array and may hand its name out again.
        if (mBound != nullptr && *mBound == vao) *mBound = 0;
        glDeleteVertexArrays(1, &vao);
    }
    mVertexArrays.clear();
    mLastKey = 0;
    for (Buffer& b : mBuffers) glDeleteBuffers(1, &b.buffer);
    mBuffers.clear();
    if (mIndexBuffer != 0) glDeleteBuffers(1, &mIndexBuffer);
    mIndexBuffer = 0;
    if (mWireframeIndexBuffer != 0) glDeleteBuffers(1, &mWireframeIndexBuffer);
    mWireframeIndexBuffer = 0;
    mWireframeIndexCount = 0;
}

void GlGeometry::update(const BufferGeometry& geometry) {
    // An unchanged geometry costs one comparison. Any change replaces every buffer, the edge index
    // and all vertex arrays, since the arrays point at the old buffers.
    if (geometry.id() == mGeometryId && geometry.version() == mVersion) return;
    release();
    mGeometryId = geometry.id();
    mVersion = geometry.version();

    mVertexCount = 0;
    for (const auto& [name, attribute] : geometry.attributes()) {
        Buffer b;
        b.name = name;
        b.itemSize = attribute.itemSize;
        b.normalized = attribute.normalized;
        glGenBuffers(1, &b.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, b.buffer);
        // Attribute arrays are floats, so the byte size is the element count x 4.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(attribute.array.size() * sizeof(float)), attribute.array.data(),
                     GL_STATIC_DRAW);
        // The vertex count for non-indexed draws comes only from position; without that attribute
        // it stays 0 and such draws draw nothing.
        if (name == "position") mVertexCount = int(attribute.count());
        mBuffers.push_back(std::move(b));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    mIndexCount = 0;
    if (geometry.index()) {
        const std::vector<uint32_t>& index = *geometry.index();
        glGenBuffers(1, &mIndexBuffer);
        // Bound through a VAO later; upload with none bound so no VAO keeps this binding by accident.
        bindVertexArray(0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * sizeof(uint32_t)), index.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        mIndexCount = int(index.size());
    }
    mDrawStart = geometry.drawStart;
    mDrawCount = geometry.drawCount;
}

bool GlGeometry::prepareWireframe(const BufferGeometry& geometry) {
    if (mWireframeIndexBuffer != 0) return true;
    std::vector<uint32_t> edges;
    if (geometry.index()) {
        const std::vector<uint32_t>& index = *geometry.index();
        edges.reserve(index.size() / 3 * 6);
        // Each whole triangle gives three edges, which is six indices. For example, 36 indices (12
        // triangles) give 72. A trailing one or two indices are ignored.
        for (size_t i = 0; i + 2 < index.size(); i += 3) {
            const uint32_t a = index[i], b = index[i + 1], c = index[i + 2];
            edges.insert(edges.end(), {a, b, b, c, c, a});
        }
    } else if (const BufferAttribute* position = geometry.attribute("position")) {
        // Whole triangles only: a trailing vertex or two would name vertices past the end.
        const uint32_t count = uint32_t(position->count());
        edges.reserve(size_t(count) / 3 * 6);
        for (uint32_t a = 0; a + 2 < count; a += 3) edges.insert(edges.end(), {a, a + 1, a + 1, a + 2, a + 2, a});
    } else {
        return false;
    }
    glGenBuffers(1, &mWireframeIndexBuffer);
    bindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mWireframeIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(edges.size() * sizeof(uint32_t)), edges.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    mWireframeIndexCount = int(edges.size());
    return true;
}

void GlGeometry::bind(const GlProgram& program, bool wireframe) {
    // The key is serial x 2 + wireframe: program 3 gives keys 6 and 7, so plain and wireframe
    // draws keep separate arrays.
    const uint64_t key = program.serial() * 2 + (wireframe ? 1 : 0);
    if (key == mLastKey) {
        bindVertexArray(mLastVertexArray);
        return;
    }
    const auto it = mVertexArrays.find(key);
    if (it != mVertexArrays.end()) {
        mLastKey = key;
        mLastVertexArray = it->second;
        bindVertexArray(it->second);
        return;
    }
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    bindVertexArray(vao);
    for (const GlActiveAttribute& attribute : program.attributes()) {
        const auto buffer = std::find_if(mBuffers.begin(), mBuffers.end(),
                                         [&](const Buffer& b) { return b.name == attribute.name; });
        if (buffer == mBuffers.end() || attribute.location < 0) continue;
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        // Matrix attributes take one location per column.
        for (int column = 0; column < attribute.locationSize; ++column) {
            const GLuint location = GLuint(attribute.location + column);
            // A mat4 attribute in a 16-float buffer takes four locations of size 4, with a stride
            // of 64 bytes and column c at byte 16c. A vec3 takes one location of size 3, with a
            // stride of 12 bytes.
            const int size = attribute.locationSize > 1 ? attribute.locationSize : buffer->itemSize;
            const GLsizei stride = GLsizei(buffer->itemSize * sizeof(float));
            glEnableVertexAttribArray(location);
            glVertexAttribPointer(location, size, GL_FLOAT, buffer->normalized ? GL_TRUE : GL_FALSE, stride,
                                  reinterpret_cast<const void*>(size_t(column * size) * sizeof(float)));
        }
    }
    const GLuint elements = wireframe ? mWireframeIndexBuffer : mIndexBuffer;
    // Bound while the new array is bound, the element buffer becomes part of that array; with no
    // element buffer, the array draws unindexed.
    if (elements != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    mVertexArrays.emplace(key, vao);
    mLastKey = key;
    mLastVertexArray = vao;
}

void GlGeometry::draw(int start, int count, bool wireframe, bool points) const {
    if (points) wireframe = false;
    // The total that draw() clamps against is the edge indices, else the triangle indices, else
    // the vertices. With 36 indices, start 30 and count 12 draw 6 indices, and a start past the
    // end draws nothing.
    const int total = wireframe ? mWireframeIndexCount : mIndexBuffer != 0 ? mIndexCount : mVertexCount;
    const int first = std::clamp(start, 0, total);
    const int n = std::clamp(count, 0, total - first);
    if (n == 0) return;
    const GLenum mode = points ? GL_POINTS : GL_TRIANGLES;
    if (wireframe)
        glDrawElements(GL_LINES, n, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(first) * sizeof(uint32_t)));
    else if (mIndexBuffer != 0)
        glDrawElements(mode, n, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(first) * sizeof(uint32_t)));
    else
        glDrawArrays(mode, first, n);
}

void GlGeometry::drawAll() const {
    // Draws the geometry's draw range from the last update(), clamped by draw().
    draw(mDrawStart, mDrawCount);
}

} // namespace korvanix::render
