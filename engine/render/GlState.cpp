/*
 * Keeps a shadow copy of the GL pipeline state (blending, culling, winding, depth, colour mask,
 * polygon offset, line width, scissor, program, framebuffer, viewport, clear colour and per-unit
 * texture bindings) so that each setter issues a GL call only when the requested value differs
 * from the recorded one. reset() must run first and again whenever GL was used behind the cache's
 * back: it writes a known state to GL and to the fields at once, so later comparisons hold.
 * setMaterial() is the usual entry point per draw and fans out to the finer setters.
 */
#include "engine/render/GlState.h"

#include <algorithm>

namespace korvanix::render {

namespace {

// Maps the material enums to GL constants; the value after each switch is only reached by an enum
// value outside the listed cases.
GLenum depthFuncToGl(DepthFunc func) {
    switch (func) {
    case DepthFunc::Never: return GL_NEVER;
    case DepthFunc::Always: return GL_ALWAYS;
    case DepthFunc::Less: return GL_LESS;
    case DepthFunc::LessEqual: return GL_LEQUAL;
    case DepthFunc::Equal: return GL_EQUAL;
    case DepthFunc::GreaterEqual: return GL_GEQUAL;
    case DepthFunc::Greater: return GL_GREATER;
    case DepthFunc::NotEqual: return GL_NOTEQUAL;
    }
    return GL_LEQUAL;
}

GLenum blendEquationToGl(BlendEquation equation) {
    switch (equation) {
    case BlendEquation::Add: return GL_FUNC_ADD;
    case BlendEquation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendEquation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendEquation::Min: return GL_MIN;
    case BlendEquation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

GLenum blendFactorToGl(BlendFactor factor) {
    switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
    }
    return GL_ONE;
}

void setCapability(GLenum capability, bool on) {
    if (on) glEnable(capability);
    else glDisable(capability);
}

} // namespace

// Default-constructs the cache first, then sets every cached capability explicitly so the recorded
// values and the real GL state agree whatever GL held before.
void GlState::reset() {
    *this = GlState();
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    // Points take their size from the vertex shader (gl_PointSize), always so in GLES and WebGL; a desktop
    // context must be told.
    if (epoxy_is_desktop_gl()) glEnable(GL_PROGRAM_POINT_SIZE);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glUseProgram(0);
    mBlending = static_cast<int>(Blending::None);
    mPremultiplied = 0;
    mFlipSided = 0;
    mCullFace = 0;
    mDepthTest = 1;
    mDepthMask = 1;
    mDepthFunc = static_cast<int>(DepthFunc::LessEqual);
    mColorMask = 1;
    mPolygonOffset = 0;
    mScissorTest = 0;
    mAlphaToCoverage = 0;
}

void GlState::enable(GLenum capability) {
    glEnable(capability);
}

void GlState::disable(GLenum capability) {
    glDisable(capability);
}

// Culls back faces unless the material is double-sided; a back-sided material culls back faces
// with the winding flipped instead. `frontFaceCW` flips once more, so a back-sided material with
// `frontFaceCW` set ends up counter-clockwise again.
void GlState::setMaterial(const Material& material, bool frontFaceCW) {
    setCullBack(material.side != Side::Double);
    bool flip = material.side == Side::Back;
    if (frontFaceCW) flip = !flip;
    setFlipSided(flip);
    // Normal blending on an opaque material disables blending entirely; every other case,
    // transparent or not, blends as the material asks.
    if (material.blending == Blending::Normal && !material.transparent) setBlending(Blending::None, false);
    else if (material.blending == Blending::Custom)
        setCustomBlending(material.blendEquation, material.blendSrc, material.blendDst);
    else setBlending(material.blending, material.premultipliedAlpha);
    setDepthFunc(material.depthFunc);
    setDepthTest(material.depthTest);
    setDepthMask(material.depthWrite);
    setColorMask(material.colorWrite);
    setPolygonOffset(material.polygonOffset, material.polygonOffsetFactor, material.polygonOffsetUnits);
    // Alpha-to-coverage has no setter of its own, so its cached flag is compared and updated here.
    if (mAlphaToCoverage != int(material.alphaToCoverage)) {
        setCapability(GL_SAMPLE_ALPHA_TO_COVERAGE, material.alphaToCoverage);
        mAlphaToCoverage = int(material.alphaToCoverage);
    }
}

// Skips GL work only when custom blending with the same equation and both factors is already
// active; switching from a preset always reissues the factors.
void GlState::setCustomBlending(BlendEquation equation, BlendFactor source, BlendFactor destination) {
    const bool same = mBlending == static_cast<int>(Blending::Custom) && mCustomEquation == int(equation) &&
                      mCustomSource == int(source) && mCustomDestination == int(destination);
    if (same) return;
    // A mode at or below None (off, or not yet known) means GL_BLEND may be off, so it is enabled
    // before setting factors.
    if (mBlending <= static_cast<int>(Blending::None)) glEnable(GL_BLEND);
    // No separate alpha values on materials: the alpha channel blends as the colour does.
    glBlendEquationSeparate(blendEquationToGl(equation), blendEquationToGl(equation));
    glBlendFuncSeparate(blendFactorToGl(source), blendFactorToGl(destination), blendFactorToGl(source),
                        blendFactorToGl(destination));
    mBlending = static_cast<int>(Blending::Custom);
    // The premultiplied flag is cleared so a later preset call is never mistaken for a no-op
    // against custom factors.
    mPremultiplied = 0;
    mCustomEquation = int(equation);
    mCustomSource = int(source);
    mCustomDestination = int(destination);
}

void GlState::setBlending(Blending blending, bool premultipliedAlpha) {
    // Turning blending off ignores the premultiplied flag and leaves it as it was; only the mode
    // is recorded.
    if (blending == Blending::None) {
        if (mBlending != static_cast<int>(Blending::None)) glDisable(GL_BLEND);
        mBlending = static_cast<int>(Blending::None);
        return;
    }
    // A preset is skipped only when both the mode and the premultiplied flag match, since the same
    // mode uses different factors in each case.
    if (mBlending == static_cast<int>(blending) && mPremultiplied == int(premultipliedAlpha)) return;
    if (mBlending <= static_cast<int>(Blending::None)) glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    if (premultipliedAlpha) {
        switch (blending) {
        // With premultiplied colours the source is already scaled by alpha, so Normal uses ONE
        // rather than SRC_ALPHA for the colour factor.
        case Blending::Normal: glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
        case Blending::Additive: glBlendFunc(GL_ONE, GL_ONE); break;
        case Blending::Subtractive: glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE); break;
        case Blending::Multiply: glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
        case Blending::None:
        case Blending::Custom: break; // Custom goes through setCustomBlending
        }
    } else {
        switch (blending) {
        case Blending::Normal:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case Blending::Additive: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE); break;
        // three reports these as errors without premultiplied alpha and leaves the factors as they were.
        case Blending::Subtractive:
        case Blending::Multiply:
        case Blending::None:
        case Blending::Custom: break;
        }
    }
    // Recorded even for the cases that leave the factors unchanged, so the same request is not
    // repeated.
    mBlending = static_cast<int>(blending);
    mPremultiplied = int(premultipliedAlpha);
}

// Only the front-face winding is cached here; culling itself is tracked separately in setCullBack.
void GlState::setFlipSided(bool flipSided) {
    if (mFlipSided == int(flipSided)) return;
    glFrontFace(flipSided ? GL_CW : GL_CCW);
    mFlipSided = int(flipSided);
}

void GlState::setCullBack(bool cull) {
    if (mCullFace == int(cull)) return;
    if (cull) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    mCullFace = int(cull);
}

void GlState::setDepthTest(bool on) {
    if (mDepthTest == int(on)) return;
    setCapability(GL_DEPTH_TEST, on);
    mDepthTest = int(on);
}

void GlState::setDepthMask(bool on) {
    if (mDepthMask == int(on)) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    mDepthMask = int(on);
}

void GlState::setDepthFunc(DepthFunc func) {
    if (mDepthFunc == static_cast<int>(func)) return;
    glDepthFunc(depthFuncToGl(func));
    mDepthFunc = static_cast<int>(func);
}

void GlState::setColorMask(bool on) {
    if (mColorMask == int(on)) return;
    const GLboolean v = on ? GL_TRUE : GL_FALSE;
    glColorMask(v, v, v, v);
    mColorMask = int(on);
}

// Factor and units are compared only while the offset is on; re-enabling after a disable always
// rewrites them because the state was not 1.
void GlState::setPolygonOffset(bool on, double factor, double units) {
    if (on) {
        if (mPolygonOffset != 1) glEnable(GL_POLYGON_OFFSET_FILL);
        if (mPolygonOffset != 1 || mPolygonOffsetFactor != factor || mPolygonOffsetUnits != units) {
            glPolygonOffset(float(factor), float(units));
            mPolygonOffsetFactor = factor;
            mPolygonOffsetUnits = units;
        }
        mPolygonOffset = 1;
    } else if (mPolygonOffset != 0) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        mPolygonOffset = 0;
    }
}

void GlState::setLineWidth(double width) {
    if (width == mLineWidth) return;
    // The supported width range is queried once, on first use, while the recorded upper bound is
    // still zero or below.
    if (mLineWidthRange.y <= 0) {
        GLfloat range[2] = {1, 1};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        mLineWidthRange = glm::dvec2(range[0], std::max(range[0], range[1]));
    }
    // The request is clamped to the driver's range, e.g. width 3 with a range of 1..1 draws at 1,
    // but the unclamped 3 is recorded so repeating it costs nothing.
    glLineWidth(GLfloat(std::clamp(width, mLineWidthRange.x, mLineWidthRange.y)));
    mLineWidth = width;
}

void GlState::setScissorTest(bool on) {
    if (mScissorTest == int(on)) return;
    setCapability(GL_SCISSOR_TEST, on);
    mScissorTest = int(on);
}

// Reports through `changed` whether a different program was made current, letting the caller act
// only on a real switch.
void GlState::useProgram(GLuint program, bool& changed) {
    changed = mProgram != program;
    if (!changed) return;
    glUseProgram(program);
    mProgram = program;
}

void GlState::bindFramebuffer(GLuint framebuffer) {
    if (mFramebuffer == framebuffer) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    mFramebuffer = framebuffer;
}

void GlState::viewport(const Vec4& rect) {
    if (mViewport == rect) return;
    // Fractional layout values are truncated toward zero by the integer casts, e.g. x 10.7 becomes
    // 10.
    glViewport(GLint(rect.x), GLint(rect.y), GLsizei(rect.z), GLsizei(rect.w));
    mViewport = rect;
}

void GlState::scissor(const Vec4& rect) {
    if (mScissor == rect) return;
    glScissor(GLint(rect.x), GLint(rect.y), GLsizei(rect.z), GLsizei(rect.w));
    mScissor = rect;
}

void GlState::setClearColor(double r, double g, double b, double a) {
    const Vec4 color(r, g, b, a);
    if (mClearColor == color) return;
    glClearColor(float(r), float(g), float(b), float(a));
    mClearColor = color;
}

void GlState::bindTexture(int unit, GLenum target, GLuint texture) {
    // Units outside 0..kMaxUnits-1 are ignored without a GL call.
    if (unit < 0 || unit >= kMaxUnits) return;
    BoundTexture& bound = mTextures[size_t(unit)];
    if (bound.target == target && bound.texture == texture) return;
    // The active unit is switched only when needed and stays switched afterwards, which the
    // recorded mActiveUnit reflects.
    if (mActiveUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        mActiveUnit = unit;
    }
    // Another target's texture on this unit stays bound; samplers of one type only see their target.
    glBindTexture(target, texture);
    // Each unit records one target and texture; binding a different target replaces the record
    // even though GL keeps both bindings.
    bound.target = target;
    bound.texture = texture;
}

// Clears every slot still holding a texture name, so that after the texture is deleted a new
// texture given the same name by GL is not taken as already bound.
void GlState::forgetTexture(GLuint texture) {
    for (BoundTexture& bound : mTextures) {
        if (bound.texture == texture) bound = BoundTexture{};
    }
}

} // namespace korvanix::render
