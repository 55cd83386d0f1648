#pragma once
// The renderer's copy of the GL pipeline state (three's WebGLState): calls reach GL only when a value changes.
// Everything that changes this state must go through here, or call reset() afterwards. Main thread, context
// current.

#include "engine/render/scene/Material.h"
#include "engine/render/scene/SceneMath.h"

#include <epoxy/gl.h>

#include <array>

namespace korvanix::render {

class GlState {
public:
    // Forgets every cached value and puts GL into the state the cache starts from.
    void reset();

    void enable(GLenum capability);
    void disable(GLenum capability);

    // Culling, front face, blending, depth and colour masks and polygon offset of a material. `frontFaceCW`:
    // the object's matrix mirrors it.
    void setMaterial(const Material& material, bool frontFaceCW);
    void setBlending(Blending blending, bool premultipliedAlpha);
    // Blending::Custom: the material's own equation and factors, for colour and alpha alike.
    void setCustomBlending(BlendEquation equation, BlendFactor source, BlendFactor destination);
    void setFlipSided(bool flipSided);
    void setCullBack(bool cull);
    void setDepthTest(bool on);
    void setDepthMask(bool on);
    void setDepthFunc(DepthFunc func);
    void setColorMask(bool on);
    void setPolygonOffset(bool on, double factor = 0, double units = 0);
    void setScissorTest(bool on);
    // Clamped to the widths the driver draws (core profiles often draw 1 only; wider would be an error).
    void setLineWidth(double width);

    void useProgram(GLuint program, bool& changed);
    // The vertex array object bound, as GlGeometry records it (~0u: unknown); GlGeometry binds through it.
    GLuint* vertexArrayBinding() { return &mVertexArray; }
    void bindFramebuffer(GLuint framebuffer);
    // Forgets a deleted framebuffer if it is the bound one.
    void forgetFramebuffer(GLuint framebuffer) {
        if (mFramebuffer == framebuffer) mFramebuffer = ~0u;
    }
    void viewport(const Vec4& rect);
    void scissor(const Vec4& rect);
    void setClearColor(double r, double g, double b, double a);
    // Binds a texture to a unit (glActiveTexture + glBindTexture) unless it is bound there already.
    void bindTexture(int unit, GLenum target, GLuint texture);
    // Forgets a deleted texture wherever it is bound.
    void forgetTexture(GLuint texture);

private:
    static constexpr int kMaxUnits = 32;
    struct BoundTexture {
        GLenum target = 0;
        GLuint texture = 0;
    };

    int mBlending = -1; // a Blending value, -1 unknown
    int mPremultiplied = -1;
    int mCustomEquation = -1; // the last custom blending's values, -1 unknown
    int mCustomSource = -1;
    int mCustomDestination = -1;
    int mFlipSided = -1;
    int mCullFace = -1;
    int mDepthTest = -1;
    int mDepthMask = -1;
    int mDepthFunc = -1;
    int mColorMask = -1;
    int mPolygonOffset = -1;
    double mPolygonOffsetFactor = 0;
    double mPolygonOffsetUnits = 0;
    int mScissorTest = -1;
    double mLineWidth = -1;
    glm::dvec2 mLineWidthRange = glm::dvec2(0.0); // queried on first use
    int mAlphaToCoverage = -1;
    GLuint mProgram = 0;
    GLuint mVertexArray = ~0u;
    GLuint mFramebuffer = ~0u;
    Vec4 mViewport = Vec4(-1.0);
    Vec4 mScissor = Vec4(-1.0);
    Vec4 mClearColor = Vec4(-1.0);
    int mActiveUnit = -1;
    std::array<BoundTexture, kMaxUnits> mTextures{};
};

} // namespace korvanix::render
