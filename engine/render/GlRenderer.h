#pragma once
// The forward renderer: draws a node tree through a camera onto a DrawingSurface or into a RenderTarget as
// three.js r182's WebGLRenderer does, so that a scene described the same way looks the same.
//
// Per render(scene, camera): world matrices are updated; visible meshes whose layers the camera shares are
// frustum-culled and sorted (opaque front to back by material, then transparent back to front; see RenderList.h
// for the materials drawn nearest first where that cannot change a pixel); lights are gathered; shadow maps of
// shadow-casting lights are drawn when something they show can have changed (and kept otherwise); the target is
// cleared (with the scene's background
// colour when it has one); opaque, then transmissive, then transparent meshes are drawn. Programs are chosen
// per material from its properties, the lights, the fog, the environment and the settings below, and shared
// between materials with equal program parameters.
//
// Supported: meshes (one material, or one per geometry group, filled or wireframe) with basic, lambert, phong,
// standard, physical, toon, normal, matcap, shadow, points, sprite, line, depth, distance and shader materials
// (points, sprite and line materials on meshes draw triangles, as three draws them on a Mesh); a shader material
// whose program does not compile draws with the fallback (the default surface); ambient, hemisphere, directional, point, spot,
// rect-area lights and light probes; basic, PCF and VSM shadows (three r182's quirks included: PCF-soft takes the basic path, point
// lights cast no VSM shadows); fog; colour and 2D texture backgrounds; pre-filtered (PMREM) environments and
// backgrounds, and a scene's equirectangular environment and background (pre-filtered once per texture version).
// Skinned meshes (bone textures, skeletons updated once per frame) and morph targets (position, normal, colour)
// draw through three's programs.
// Points (render::Points: one GL point per vertex, sized by the material as three sizes them).
// Not yet: sprites, lines, instancing, clipping planes, the transmission pass,
// cube-map backgrounds and a material's own equirectangular map (reported once, left out).
//
// Ownership: the renderer keeps GL copies of geometries, materials' programs, textures and render targets for
// as long as their objects exist (they must be owned by shared_ptr), and frees them afterwards.
// Main thread only; every call makes the surface's context current first.

#include "engine/platform/DrawingSurface.h"
#include "engine/render/GlRenderTargets.h"
#include "engine/render/GlState.h"
#include "engine/render/GlTextures.h"
#include "engine/render/ProgramCache.h"
#include "engine/render/RenderConstants.h"
#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/RenderTarget.h"

#include <memory>
#include <string>

namespace korvanix::render {

class Scene;
class RendererInternals;

struct ShadowMapSettings {
    bool enabled = false;
    ShadowMapType type = ShadowMapType::PCF;
    // Redraw shadow maps whenever something they show can have changed (a map whose light, casters and settings
    // are as at its last drawing is kept: drawing it again would give the same texels); otherwise only after
    // needsUpdate is set. needsUpdate always redraws them and is cleared after drawing.
    bool autoUpdate = true;
    bool needsUpdate = false;
};

// Counters of the last frame's main pass (reset when render() starts drawing, after the shadow maps), and of
// the GL objects kept.
struct RenderInfo {
    int frame = 0;
    int calls = 0;
    long long triangles = 0;
    long long lines = 0;
    long long points = 0;
    size_t programs = 0;
    size_t geometries = 0;
    size_t textures = 0;
};

class GlRenderer {
public:
    explicit GlRenderer(DrawingSurface& surface);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    DrawingSurface& surface() const { return mSurface; }

    // --- Settings (three's renderer properties) ---
    ToneMapping toneMapping = ToneMapping::None;
    double toneMappingExposure = 1;
    std::string outputColorSpace = std::string(kSrgbColorSpace); // kSrgbColorSpace or kLinearSrgbColorSpace
    ShadowMapSettings shadowMap;
    bool autoClear = true;
    bool autoClearColor = true;
    bool autoClearDepth = true;
    bool autoClearStencil = true;
    bool sortObjects = true;

    // The colour (linear RGB) and alpha the target is cleared with when the scene has no background colour.
    void setClearColor(const Vec3& color, double alpha = 1);
    const Vec3& clearColor() const { return mClearColor; }
    double clearAlpha() const { return mClearAlpha; }

    // The rectangle of the surface drawn into, in layout pixels from the bottom left; by default the whole
    // surface (following its size).
    void setViewport(double x, double y, double width, double height);
    void setFullViewport();
    void setScissor(double x, double y, double width, double height);
    void setScissorTest(bool on);

    // Draws into a target (its own viewport and scissor apply) instead of the surface; nullptr: the surface. For
    // cube targets, `activeCubeFace` 0..5 selects the face (+x, -x, +y, -y, +z, -z).
    void setRenderTarget(std::shared_ptr<RenderTarget> target, int activeCubeFace = 0);
    const std::shared_ptr<RenderTarget>& renderTarget() const { return mRenderTarget; }
    int activeCubeFace() const { return mActiveCubeFace; }

    // Clears the current target's colour (with the clear colour), depth and stencil.
    void clear(bool color = true, bool depth = true, bool stencil = true);

    // Draws `scene` (a Scene, or any node drawn as one without background, fog or environment) through
    // `camera`. A camera without a parent has its world matrix updated here.
    void render(Node& scene, Camera& camera);

    // Draws one geometry (or one group of it) with a material as part of the current frame's state, as three's
    // renderBufferDirect: for the renderer's own passes and for callers with full-screen passes. `scene` gives
    // the fog and environment and may be null.
    void renderBufferDirect(Camera& camera, const Scene* scene, const std::shared_ptr<BufferGeometry>& geometry,
                            Material& material, Node& object, int group);

    const RenderInfo& info() const;
    // As three's info.autoReset: true, every render() starts the draw counters (calls, triangles, lines) anew;
    // false, they add up until resetInfo(), which a frame loop calls once per frame so that the counters cover
    // every pass and view of the frame.
    bool infoAutoReset = true;
    void resetInfo();
    ProgramCache& programCache();
    GlState& state();
    GlTextures& textures();

    // Forgets the cached GL state after GL was used outside the renderer.
    void resetState();

private:
    friend class RendererInternals;
    DrawingSurface& mSurface;
    std::unique_ptr<RendererInternals> mInternals;
    Vec3 mClearColor = Vec3(0.0);
    double mClearAlpha = 1;
    std::shared_ptr<RenderTarget> mRenderTarget;
    int mActiveCubeFace = 0;
};

} // namespace korvanix::render
