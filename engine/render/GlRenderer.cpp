/*
 * Draws scenes through RendererInternals. render() makes the surface current, binds the target,
 * updates world matrices and walks the scene into a RenderList kept per nesting depth. It then
 * runs the shadow pass, sets up lights, draws the background and draws the opaque, transmissive
 * and transparent lists. Light state lives in renderStates, keyed by scene id and depth, with a
 * stack so render() can run inside another render(). Each draw goes through renderBufferDirect,
 * which binds a program, clips the range and counts statistics. GlRenderer's methods store
 * settings in the internals and forward to them.
 */
#include "engine/render/GlRenderer.h"

#include "engine/render/BuiltinTextures.h"
#include "engine/render/GlRendererInternals.h"
#include "engine/render/MaterialUniforms.h"
#include "engine/render/ShadowMapPass.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/SkinnedMesh.h"

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

// Garbage collection of GL objects whose owners are gone runs every this many frames.
constexpr int kCollectEveryFrames = 60;

// Whether an opaque material's pixels are the same wherever it is drawn among others like it, but for fragments
// at exactly equal depths (RenderItem::orderFree): the nearest fragment wins the depth test and is written as it
// is. Blending, masks, offsets, coverage and other depth tests make the order matter.
bool drawsOrderFree(const Material& m) {
    return !m.transparent && m.depthTest && m.depthWrite && m.colorWrite &&
           (m.depthFunc == DepthFunc::LessEqual || m.depthFunc == DepthFunc::Less) &&
           (m.blending == Blending::Normal || m.blending == Blending::None) && !m.polygonOffset &&
           !m.alphaToCoverage && !m.alphaHash;
}

} // namespace

// --- RendererInternals ---

RendererInternals::RendererInternals(GlRenderer& r) : renderer(r) {
    shadowMapPass = std::make_unique<ShadowMapPass>(*this);
}

RendererInternals::~RendererInternals() = default;

GlGeometry& RendererInternals::glGeometry(const std::shared_ptr<BufferGeometry>& geometry) {
    // A one-entry shortcut for consecutive draws of the same geometry skips the map lookup;
    // update() still runs on every call.
    if (geometry->id() == lastGeometryId) {
        lastGeometry->update(*geometry);
        return *lastGeometry;
    }
    GeometryEntry& entry = geometries[geometry->id()];
    if (!entry.gl) {
        // The weak owner lets collectGarbage() drop the entry, together with its GL objects, once
        // the geometry no longer exists.
        entry.gl = std::make_unique<GlGeometry>(state.vertexArrayBinding());
        entry.owner = geometry;
    }
    entry.gl->update(*geometry);
    lastGeometryId = geometry->id();
    lastGeometry = entry.gl.get();
    return *entry.gl;
}

const MorphTexture& RendererInternals::morphTexture(const BufferGeometry& geometry) {
    MorphEntry& entry = morphTextures[geometry.id()];
    // The texture is rebuilt only when the geometry's version changes. GL_MAX_TEXTURE_SIZE is
    // queried once and held at 1 or more.
    if (entry.version != geometry.version()) {
        if (maxTextureSize <= 0) {
            GLint size = 0;
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
            maxTextureSize = std::max(size, 1);
        }
        entry.texture = buildMorphTexture(geometry, maxTextureSize);
        entry.version = geometry.version();
    }
    return entry.texture;
}

void RendererInternals::collectGarbage() {
    // The shortcut is cleared first, because erasing its entry below would leave lastGeometry
    // pointing at a destroyed GlGeometry.
    lastGeometryId = -1;
    lastGeometry = nullptr;
    for (auto it = geometries.begin(); it != geometries.end();) {
        if (it->second.owner.expired()) {
            // The morph texture is keyed by the same id, so it goes with its geometry.
            morphTextures.erase(it->first);
            it = geometries.erase(it);
        } else {
            ++it;
        }
    }
    programBinding.collectGarbage();
    // Light states of roots no longer drawn (a scene dropped, a pass's temporary root).
    for (auto it = renderStates.begin(); it != renderStates.end();) {
        // States still on the stack belong to render() calls in progress and are kept. Any other
        // state is erased once it has gone unused for more than 600 frames (10 × 60).
        const bool onStack = std::find(renderStateStack.begin(), renderStateStack.end(), it->second.get()) !=
                             renderStateStack.end();
        if (!onStack && frameCount - it->second->lastFrame > 10 * kCollectEveryFrames) it = renderStates.erase(it);
        else ++it;
    }
    textures.collectGarbage();
    renderTargets.collectGarbage();
}

bool RendererInternals::outputSrgb() const {
    // The sRGB output conversion applies only when drawing to the surface; drawing into a render
    // target keeps linear values.
    return !renderingToTarget() && renderer.outputColorSpace == kSrgbColorSpace;
}

Vec4 RendererInternals::currentViewport() const {
    // A target's viewport is used as stored. The surface's viewport, or its whole size when none
    // is set, is scaled by the pixel ratio and floored: (0, 0, 800, 600) at ratio 1.5 gives (0, 0,
    // 1200, 900).
    if (const auto& target = renderer.renderTarget()) return target->viewport;
    const DrawingSurface& surface = renderer.surface();
    const double ratio = surface.pixelRatio();
    const Vec4 rect = viewport.value_or(Vec4(0, 0, surface.width(), surface.height()));
    return glm::floor(rect * ratio);
}

void RendererInternals::bindTarget() {
    const auto& target = renderer.renderTarget();
    if (target) {
        // The active cube face matters only for cube targets; GlRenderTargets clamps it to 0 to 5.
        const GLuint fbo = renderTargets.framebuffer(target, renderer.mActiveCubeFace);
        // Bound directly: the surface binds its framebuffer behind the state cache's back.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        state.forgetFramebuffer(0);
        state.bindFramebuffer(fbo);
        state.viewport(target->viewport);
        state.scissor(target->scissor);
        state.setScissorTest(target->scissorTest);
    } else {
        // The surface is asked for its default framebuffer each time instead of assuming handle 0.
        const GLuint fbo = renderer.surface().defaultFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        state.forgetFramebuffer(fbo);
        state.bindFramebuffer(fbo);
        state.viewport(currentViewport());
        // The surface scissor is scaled and floored like the viewport; a target's scissor is used
        // as stored.
        state.scissor(glm::floor(scissor * renderer.surface().pixelRatio()));
        state.setScissorTest(scissorTest);
    }
}

Material& RendererInternals::fallback() {
    // Built once on first use and then kept. It is double-sided and carries a UV test texture, so
    // the object's shape and mapping stay visible.
    if (!fallbackMaterial) {
        auto material = std::make_shared<MeshPhysicalMaterial>();
        material->name = "Fallback";
        material->side = Side::Double;
        material->shadowSide = Side::Back;
        material->map = makeUvTestTexture();
        fallbackMaterial = std::move(material);
    }
    return *fallbackMaterial;
}

// --- Drawing ---

void RendererInternals::render(Node& scene, Camera& camera) {
    // The context is made current first because every step below issues GL calls.
    renderer.surface().makeCurrent();
    // Equirectangular environments and backgrounds are drawn through their pre-filtered form; the scene keeps
    // its own textures.
    CubeUvMaps::SceneSwap sceneTextures;
    // The swap record is local to this call, so it lasts until render() returns.
    if (scene.isScene()) cubeUvMaps.useCubeUvForms(static_cast<Scene&>(scene), sceneTextures);
    bindTarget();
    if (scene.matrixWorldAutoUpdate()) scene.updateMatrixWorld();
    // Only a parentless camera is updated here; a camera with a parent is left to its ancestors'
    // update.
    if (camera.parent() == nullptr && camera.matrixWorldAutoUpdate()) camera.updateMatrixWorld();
    const Scene* sceneObject = scene.isScene() ? static_cast<const Scene*>(&scene) : nullptr;

    const size_t depth = renderStateStack.size();
    // The key is the scene id shifted left 8 bits plus the nesting depth, so a scene gets a
    // separate light state at each level of nested render(). For example, scene 5 at depth 1 uses
    // key 1281.
    std::unique_ptr<RenderCallState>& slot = renderStates[(static_cast<long long>(scene.id()) << 8) | static_cast<long long>(depth)];
    if (!slot) slot = std::make_unique<RenderCallState>();
    RenderCallState* renderState = slot.get();
    renderState->init();
    // collectGarbage() uses lastFrame to drop states that have not been used for a while.
    renderState->lastFrame = frameCount;
    // Pushed so that a render() called during this one gets its own state, and this one becomes
    // current again when that call pops.
    renderStateStack.push_back(renderState);
    currentRenderState = renderState;

    projScreenMatrix = multiplyMatrices(camera.projectionMatrix(), camera.matrixWorldInverse());
    frustum.setFromProjectionMatrix(projScreenMatrix, camera.reversedDepth());

    // There is one list per nesting depth, reused across frames. A nested call therefore never
    // clears the outer call's items.
    if (renderLists.size() <= depth) renderLists.push_back(std::make_unique<RenderList>());
    RenderList& list = *renderLists[depth];
    list.init();
    // projectObject reads projectOverride to decide orderFree by the material that will actually
    // be drawn.
    projectOverride = sceneObject != nullptr ? sceneObject->overrideMaterial.get() : nullptr;
    projectObject(scene, camera, 0, renderer.sortObjects, list);
    if (renderer.sortObjects) list.sort();
    background.addToRenderList(scene, list);

    // The counter is incremented after projection. Skeletons stamped during the walk above hold
    // the earlier value, so they update again in the next render() call.
    ++info.frame;
    shadowMapPass->render(renderState->shadows, scene, camera);
    // The shadow pass runs before the reset, so with infoAutoReset the counters cover only the
    // main pass and the background.
    if (renderer.infoAutoReset) renderer.resetInfo();

    renderState->lightsState.setup(renderState->lights);
    background.render(scene);
    renderScene(list, sceneObject, camera);

    if (const auto& target = renderer.renderTarget()) textures.updateRenderTargetMipmap(target->texture());

    // The bound program is forgotten so that the next draw, possibly in an outer render() call,
    // binds its program again instead of assuming one is still bound.
    programBinding.forgetCurrent();
    renderStateStack.pop_back();
    currentRenderState = renderStateStack.empty() ? nullptr : renderStateStack.back();

    info.programs = programBinding.cache().size();
    info.geometries = geometries.size();
    info.textures = textures.count();
    // Frames are counted only when the outermost render() ends, and collection runs on every 60th
    // of those. Nothing an outer call is still using is freed mid-draw.
    if (renderStateStack.empty() && ++frameCount % kCollectEveryFrames == 0) collectGarbage();
}

void RendererInternals::projectObject(Node& object, const Camera& camera, double groupOrder, bool sortObjects,
                                      RenderList& list) {
    if (!object.visible()) return;
    // An invisible object hides its whole subtree, but a layer mismatch skips only the object
    // itself; its children are still walked.
    if (object.layers().test(camera.layers())) {
        if (object.isGroup()) {
            // A group's renderOrder becomes the groupOrder of every item beneath it, until a
            // nested group replaces it.
            groupOrder = object.renderOrder();
        } else if (object.isLight()) {
            const auto* light = static_cast<const Light*>(&object);
            currentRenderState->lights.push_back(light);
            // Shadow casters are listed in addition to being lights, and the shadow pass reads
            // this list.
            if (object.castShadow()) currentRenderState->shadows.push_back(light);
        } else if (object.isMesh()) {
            auto& mesh = static_cast<Mesh&>(object);
            const std::shared_ptr<BufferGeometry>& geometry = mesh.geometry();
            // A skinned mesh's skeleton is brought up to date once per frame, and it is culled and sorted by
            // the sphere of its posed vertices (computed once, on first use, as three does).
            if (object.isSkinnedMesh()) {
                const auto& skeleton = static_cast<SkinnedMesh&>(object).skeleton();
                // The frame stamp keeps a skeleton shared by several meshes from updating more
                // than once per frame.
                if (skeleton && skeleton->frame != info.frame) {
                    skeleton->update();
                    skeleton->frame = info.frame;
                }
            }
            const Sphere* bounds = geometry ? &cullingSphere(mesh) : nullptr;
            // With frustumCulled off, the mesh is drawn whatever its bounds; a mesh without
            // geometry is never drawn.
            if (geometry && (!mesh.frustumCulled() || frustum.intersectsObject(*bounds, mesh.matrixWorld()))) {
                double z = 0;
                // Depth is computed only when sorting; otherwise every item gets z 0.
                if (sortObjects) z = clipSpaceDepth(bounds->center, mesh.matrixWorld(), projScreenMatrix);
                auto push = [&](Material* material, int group) {
                    if (material == nullptr || !material->visible) return;
                    RenderItem item;
                    item.id = mesh.id();
                    item.object = &mesh;
                    item.geometry = geometry.get();
                    item.material = material;
                    item.materialId = material->id();
                    item.transparent = material->transparent;
                    // Decided by the material drawn: a scene's override material replaces the item's own.
                    item.orderFree = drawsOrderFree(
                        projectOverride != nullptr && material->allowOverride ? *projectOverride : *material);
                    if (const MeshPhysicalMaterial* physical = asPhysicalMaterial(*material))
                        item.transmission = physical->transmission();
                    item.groupOrder = groupOrder;
                    item.renderOrder = mesh.renderOrder();
                    item.z = z;
                    item.group = group;
                    list.push(item);
                };
                // Each geometry group whose material index is in range becomes its own item, with
                // the group's position as its group; negative or too-large indices are skipped. A
                // single material draws the whole range, marked as group -1.
                if (mesh.isMultiMaterial()) {
                    const auto& groups = geometry->groups();
                    for (size_t i = 0; i < groups.size(); ++i) {
                        const int index = groups[i].materialIndex;
                        if (index >= 0 && size_t(index) < mesh.materials().size())
                            push(mesh.materials()[size_t(index)].get(), int(i));
                    }
                } else {
                    push(mesh.material().get(), -1);
                }
            }
        }
    }
    // Children may be added to while walking (never here): index, not iterators.
    for (size_t i = 0; i < object.children().size(); ++i)
        projectObject(*object.children()[i], camera, groupOrder, sortObjects, list);
}

void RendererInternals::renderScene(RenderList& list, const Scene* scene, Camera& camera) {
    // The lists are drawn in a fixed order: opaque, then transmissive, then transparent.
    currentRenderState->lightsState.setupView(currentRenderState->lights, camera);
    if (!list.opaque().empty()) renderObjects(list.opaque(), scene, camera);
    if (!list.transmissive().empty()) renderObjects(list.transmissive(), scene, camera);
    if (!list.transparent().empty()) renderObjects(list.transparent(), scene, camera);
    // Depth writes on so that the next clear clears depth.
    state.setDepthTest(true);
    state.setDepthMask(true);
    state.setColorMask(true);
    state.setPolygonOffset(false);
}

void RendererInternals::renderObjects(const std::vector<RenderItem>& items, const Scene* scene, Camera& camera) {
    Material* override = scene != nullptr ? scene->overrideMaterial.get() : nullptr;
    for (const RenderItem& item : items) {
        // Items are pushed only for meshes in projectObject, so the downcast holds. The const_cast
        // is needed because renderObject writes the mesh's matrices.
        auto& mesh = const_cast<Mesh&>(static_cast<const Mesh&>(*item.object));
        auto* material = static_cast<Material*>(const_cast<void*>(item.material));
        // The override replaces only materials with allowOverride set, the same rule projectObject
        // used when it decided orderFree.
        if (override != nullptr && material->allowOverride) material = override;
        background.followCamera(mesh, camera);
        if (mesh.layers().test(camera.layers())) renderObject(mesh, scene, camera, mesh.geometry(), *material, item.group);
    }
}

void RendererInternals::renderObject(Node& object, const Scene* scene, Camera& camera,
                                     const std::shared_ptr<BufferGeometry>& geometry, Material& material, int group) {
    // The model-view and normal matrices are computed for this camera on every draw, because the
    // same object may be drawn by several cameras.
    object.setModelViewMatrix(multiplyMatrices(camera.matrixWorldInverse(), object.matrixWorld()));
    object.setNormalMatrix(normalMatrix(object.modelViewMatrix()));
    // A transparent double-sided material is drawn twice unless forceSinglePass is set. The
    // material is marked changed after each side switch, and side is put back to Double at the
    // end.
    if (material.transparent && material.side == Side::Double && !material.forceSinglePass) {
        // Back faces first, then front faces, so that a transparent closed shape sorts itself.
        material.side = Side::Back;
        material.needsUpdate();
        renderBufferDirect(camera, scene, geometry, material, object, group);
        material.side = Side::Front;
        material.needsUpdate();
        renderBufferDirect(camera, scene, geometry, material, object, group);
        material.side = Side::Double;
    } else {
        renderBufferDirect(camera, scene, geometry, material, object, group);
    }
}

void RendererInternals::renderBufferDirect(Camera& camera, const Scene* scene,
                                           const std::shared_ptr<BufferGeometry>& geometry, Material& material,
                                           Node& object, int group) {
    if (!geometry) return;
    const bool points = object.isPoints();
    // A mirroring world matrix has a negative determinant (for example, scale -1 on one axis) and
    // reverses triangle winding, so the front face is flipped.
    const bool frontFaceCW = object.isMesh() && !points && determinant(object.matrixWorld()) < 0;
    GlProgram* program = programBinding.use(camera, scene, *geometry, material, object);
    if (program == nullptr || !program->runnable()) {
        // Project-authored code that does not compile: the object stays visible in the default surface.
        if (material.kind() == MaterialKind::Shader) renderBufferDirect(camera, scene, geometry, fallback(), object, group);
        return;
    }
    state.setMaterial(material, frontFaceCW);

    GlGeometry& gl = glGeometry(geometry);
    // A wireframe draws from the edge index, two indices per triangle index: ranges and groups scale with it.
    const bool wireframe = material.wireframe && !points;
    if (wireframe && !gl.prepareWireframe(*geometry)) return;
    const long long rangeFactor = wireframe ? 2 : 1;

    // The range is in index units: drawStart to drawStart + drawCount, narrowed to the group and
    // doubled for wireframe. For example, drawStart 0, drawCount 1000 and a group at 30 with count
    // 60 give 30 to 90, or 60 to 180 as wireframe.
    long long drawStart = geometry->drawStart * rangeFactor;
    long long drawEnd = (geometry->drawStart + static_cast<long long>(geometry->drawCount)) * rangeFactor;
    if (group >= 0 && size_t(group) < geometry->groups().size()) {
        const GeometryGroup& g = geometry->groups()[size_t(group)];
        drawStart = std::max<long long>(drawStart, g.start * rangeFactor);
        drawEnd = std::min<long long>(drawEnd, (static_cast<long long>(g.start) + g.count) * rangeFactor);
    }
    // The range is then clamped to what exists: the edge index count for wireframe, otherwise the
    // index count, otherwise the position count. With none of these, available stays 0 and nothing
    // is drawn.
    long long available = 0;
    if (wireframe) available = gl.wireframeIndexCount();
    else if (geometry->index()) available = static_cast<long long>(geometry->index()->size());
    else if (const BufferAttribute* position = geometry->attribute("position")) available = static_cast<long long>(position->count());
    drawStart = std::max<long long>(drawStart, 0);
    drawEnd = std::min(drawEnd, available);
    const long long drawCount = drawEnd - drawStart;
    // An empty or inverted range returns before any line width, binding or counting.
    if (drawCount <= 0) return;

    if (wireframe)
        state.setLineWidth(material.wireframeLinewidth * (renderingToTarget() ? 1.0 : renderer.surface().pixelRatio()));
    gl.bind(*program, wireframe);
    gl.draw(int(drawStart), int(drawCount), wireframe, points);
    ++info.calls;
    // Points count each vertex, lines count two indices each and triangles three: 90 wireframe
    // indices count as 45 lines.
    if (points) info.points += drawCount;
    else if (wireframe) info.lines += drawCount / 2;
    else info.triangles += drawCount / 3;
}

// --- GlRenderer ---

GlRenderer::GlRenderer(DrawingSurface& surface) : mSurface(surface) {
    // The context must be current before the internals are built and state.reset() issues GL
    // calls.
    mSurface.makeCurrent();
    mInternals = std::make_unique<RendererInternals>(*this);
    mInternals->state.reset();
    // The clear depth of 1 and stencil of 0 are set once here; clear() does not set them.
    glClearDepthf(1.0f);
    glClearStencil(0);
}

GlRenderer::~GlRenderer() {
    // Made current before the internals are destroyed, because their destructors delete GL
    // objects.
    mSurface.makeCurrent();
    mInternals.reset();
}

void GlRenderer::setClearColor(const Vec3& color, double alpha) {
    mClearColor = color;
    mClearAlpha = alpha;
    // As three's setClearColor: the colour applies to the next clear at once, even after a scene's background
    // colour was the last one used.
    mSurface.makeCurrent();
    Vec3 c = color;
    // The colour is converted to sRGB when the output is sRGB, then premultiplied by alpha.
    // Without conversion, colour (1, 0.5, 0) at alpha 0.5 clears to (0.5, 0.25, 0, 0.5).
    if (mInternals->outputSrgb()) c = Vec3(linearToSrgb(c.x), linearToSrgb(c.y), linearToSrgb(c.z));
    mInternals->state.setClearColor(c.x * alpha, c.y * alpha, c.z * alpha, alpha);
}

void GlRenderer::setViewport(double x, double y, double width, double height) {
    mInternals->viewport = Vec4(x, y, width, height);
    // The viewport is applied at once only when drawing to the surface. With a target set, the
    // stored value takes effect at the next bindTarget() without a target.
    if (!mRenderTarget) mInternals->state.viewport(mInternals->currentViewport());
}

void GlRenderer::setFullViewport() {
    // This only drops the stored viewport; the GL viewport changes at the next bindTarget()
    // without a target.
    mInternals->viewport.reset();
}

void GlRenderer::setScissor(double x, double y, double width, double height) {
    // The scissor is only stored; it reaches GL at the next bindTarget() without a target.
    mInternals->scissor = Vec4(x, y, width, height);
}

void GlRenderer::setScissorTest(bool on) {
    mInternals->scissorTest = on;
    if (!mRenderTarget) mInternals->state.setScissorTest(on);
}

void GlRenderer::setRenderTarget(std::shared_ptr<RenderTarget> target, int activeCubeFace) {
    mSurface.makeCurrent();
    mRenderTarget = std::move(target);
    mActiveCubeFace = activeCubeFace;
    // The target is bound at once, so the framebuffer, viewport and scissor follow it before the
    // next clear or draw.
    mInternals->bindTarget();
}

void GlRenderer::clear(bool color, bool depth, bool stencil) {
    GLbitfield bits = 0;
    if (color) bits |= GL_COLOR_BUFFER_BIT;
    if (depth) bits |= GL_DEPTH_BUFFER_BIT;
    if (stencil) bits |= GL_STENCIL_BUFFER_BIT;
    // With no buffer selected, no GL call is made.
    if (bits == 0) return;
    // The write masks are turned on first, because a disabled depth or colour mask would make
    // glClear leave that buffer untouched.
    if (depth) mInternals->state.setDepthMask(true);
    if (color) mInternals->state.setColorMask(true);
    glClear(bits);
}

void GlRenderer::render(Node& scene, Camera& camera) {
    mInternals->render(scene, camera);
}

void GlRenderer::renderBufferDirect(Camera& camera, const Scene* scene, const std::shared_ptr<BufferGeometry>& geometry,
                                  Material& material, Node& object, int group) {
    if (mInternals->currentRenderState == nullptr) {
        // Outside render(): draw with an empty light state.
        static thread_local RenderCallState empty;
        empty.init();
        mInternals->currentRenderState = &empty;
        mInternals->renderBufferDirect(camera, scene, geometry, material, object, group);
        mInternals->currentRenderState = nullptr;
        return;
    }
    mInternals->renderBufferDirect(camera, scene, geometry, material, object, group);
}

const RenderInfo& GlRenderer::info() const {
    return mInternals->info;
}

void GlRenderer::resetInfo() {
    // frame is not reset, so skeletons' per-frame stamps keep working. programs, geometries and
    // textures are running totals, not per-frame counts.
    mInternals->info.calls = 0;
    mInternals->info.triangles = 0;
    mInternals->info.lines = 0;
    mInternals->info.points = 0;
}

ProgramCache& GlRenderer::programCache() {
    return mInternals->programBinding.cache();
}

GlState& GlRenderer::state() {
    return mInternals->state;
}

GlTextures& GlRenderer::textures() {
    return mInternals->textures;
}

void GlRenderer::resetState() {
    mSurface.makeCurrent();
    // Clearing the state cache and the current program makes the next draw set every piece of
    // state again instead of trusting cached values.
    mInternals->state.reset();
    mInternals->programBinding.forgetCurrent();
}

} // namespace korvanix::render
