/*
 * Prepares a render call's background. addToRenderList puts a scene's textured background at the
 * head of the opaque list: a 2 x 2 plane for a UV-mapped texture, or a unit box for a CubeUV one.
 * Each mesh, with its geometry and material, is made on first use and kept, and later calls only
 * rewrite its uniforms. render sets the clear colour from the scene's colour background or from
 * the renderer's own clear colour, then clears. followCamera recentres the box on the camera.
 */
#include "engine/render/BackgroundPass.h"

#include "engine/core/Logger.h"
#include "engine/render/GlRendererInternals.h"
#include "engine/render/MaterialUniforms.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/scene/ShaderMaterial.h"
#include "engine/render/shaders/ShaderLib.h"

namespace korvanix::render {

BackgroundPass::BackgroundPass(RendererInternals& renderer) : mRenderer(renderer) {}

BackgroundPass::~BackgroundPass() = default;

void BackgroundPass::render(const Node& node) {
    GlRenderer& renderer = mRenderer.renderer;
    // Any node that is not a scene clears like a scene without a background.
    const auto* scene = node.isScene() ? static_cast<const Scene*>(&node) : nullptr;
    bool forceClear = false;
    auto setClear = [&](const Vec3& color, double alpha) {
        Vec3 c = color;
        // The sRGB encoding happens before premultiplying. With linear output, colour (1, 0.5, 0)
        // and alpha 0.5 clear to (0.5, 0.25, 0, 0.5).
        if (mRenderer.outputSrgb()) c = Vec3(linearToSrgb(c.x), linearToSrgb(c.y), linearToSrgb(c.z));
        // The drawing buffer holds premultiplied alpha, as three's default context does.
        mRenderer.state.setClearColor(c.x * alpha, c.y * alpha, c.z * alpha, alpha);
    };
    // A texture background takes neither branch, so the clear colour stays as last set and
    // autoClear alone decides whether to clear.
    if (scene == nullptr || std::holds_alternative<std::monostate>(scene->background)) {
        setClear(renderer.clearColor(), renderer.clearAlpha());
    } else if (const auto* color = std::get_if<Vec3>(&scene->background)) {
        setClear(*color, 1);
        // A colour background clears the target even when autoClear is off.
        forceClear = true;
    }
    if (renderer.autoClear || forceClear) {
        // glClear obeys the depth and colour write masks, so they are turned on first; a mask left
        // off by the last material would keep the old contents.
        mRenderer.state.setDepthTest(true);
        mRenderer.state.setDepthMask(true);
        mRenderer.state.setColorMask(true);
        renderer.clear(renderer.autoClearColor, renderer.autoClearDepth, renderer.autoClearStencil);
    }
}

void BackgroundPass::addToRenderList(const Node& node, RenderList& list) {
    // A colour background, an empty background or a null texture adds nothing to the list.
    if (!node.isScene()) return;
    const auto& scene = static_cast<const Scene&>(node);
    const auto* texture = std::get_if<std::shared_ptr<Texture>>(&scene.background);
    if (texture == nullptr || !*texture) return;
    if ((*texture)->mapping == TextureMapping::UV) {
        addPlane(scene, *texture, list);
        return;
    }
    if ((*texture)->mapping != TextureMapping::CubeUVReflection) {
        // This flag is a function-level static, so the warning appears once per run, across all
        // instances and scenes.
        static bool warned = false;
        if (!warned) logWarn("GlRenderer: cube map backgrounds are not drawn yet");
        warned = true;
        return;
    }
    addBox(scene, *texture, list);
}

void BackgroundPass::addBox(const Scene& scene, const std::shared_ptr<Texture>& texture, RenderList& list) {
    // three's background box: a unit cube around the camera drawn first, without depth.
    if (!mBoxGeometry) {
        // Built once for all box backgrounds; dropping normal and uv leaves fewer buffers to
        // upload.
        mBoxGeometry = std::make_shared<BufferGeometry>(BoxGeometry::create(1, 1, 1));
        mBoxGeometry->deleteAttribute("normal");
        mBoxGeometry->deleteAttribute("uv");
        const ShaderLibProgram* lib = ShaderLib::get("backgroundCube");
        auto material = std::make_shared<ShaderMaterial>(std::string(lib->vertexShader), std::string(lib->fragmentShader));
        material->name = "BackgroundCubeMaterial";
        // The camera sits inside the box, so the box's back faces are the ones that face it.
        material->side = Side::Back;
        material->depthTest = false;
        material->depthWrite = false;
        material->allowOverride = false;
        material->uniforms = shaderLibUniformValues("backgroundCube");
        mBoxMaterial = material;
    }
    auto& material = static_cast<ShaderMaterial&>(*mBoxMaterial);
    // Only a different texture calls needsUpdate; the uniforms below are rewritten on every call.
    if (material.envMap != texture) {
        material.envMap = texture;
        material.needsUpdate();
    }
    material.uniforms["envMap"] = texture;
    material.uniforms["flipEnvMap"] = 1.0;
    material.uniforms["backgroundBlurriness"] = scene.backgroundBlurriness;
    material.uniforms["backgroundIntensity"] = scene.backgroundIntensity;
    // Each angle is negated, then composed with zero translation and unit scale, and the result is
    // cut to its 3 x 3 rotation part.
    Euler e = scene.backgroundRotation;
    e.x *= -1;
    e.y *= -1;
    e.z *= -1;
    material.uniforms["backgroundRotation"] = Mat3(composeMatrix(Vec3(0.0), e.toQuaternion(), Vec3(1.0)));
    material.uniformsNeedUpdate = true;
    if (!mBoxMesh) mBoxMesh = std::make_shared<Mesh>(mBoxGeometry, mBoxMaterial);
    unshift(*mBoxMesh, list);
}

void BackgroundPass::addPlane(const Scene& scene, const std::shared_ptr<Texture>& texture, RenderList& list) {
    // three's background plane: a full-screen quad with the texture, drawn first, without depth.
    if (!mPlaneMesh) {
        auto geometry = std::make_shared<BufferGeometry>(PlaneGeometry::create(2, 2));
        geometry->deleteAttribute("normal");
        const ShaderLibProgram* lib = ShaderLib::get("background");
        auto material = std::make_shared<ShaderMaterial>(std::string(lib->vertexShader), std::string(lib->fragmentShader));
        material->name = "BackgroundMaterial";
        material->side = Side::Front;
        material->depthTest = false;
        material->depthWrite = false;
        material->fog = false;
        material->allowOverride = false;
        material->uniforms = shaderLibUniformValues("background");
        mPlaneMesh = std::make_shared<Mesh>(geometry, material);
    }
    auto& material = static_cast<ShaderMaterial&>(*mPlaneMesh->material());
    material.uniforms["t2D"] = texture;
    material.uniforms["backgroundIntensity"] = scene.backgroundIntensity;
    // sRGB pictures are shown as they are; linear ones go through tone mapping.
    const bool toneMapped = texture->colorSpace != kSrgbColorSpace;
    // needsUpdate runs only when the texture's colour space switches between sRGB and any other,
    // not on every call.
    if (material.toneMapped != toneMapped) {
        material.toneMapped = toneMapped;
        material.needsUpdate();
    }
    if (texture->matrixAutoUpdate) texture->updateMatrix();
    material.uniforms["uvTransform"] = texture->matrix;
    material.uniformsNeedUpdate = true;
    unshift(*mPlaneMesh, list);
}

void BackgroundPass::unshift(Mesh& mesh, RenderList& list) {
    // First in the opaque list, whatever the sort: the background is drawn before everything else.
    RenderItem item;
    // The item points at the kept mesh and at its geometry and material. These members are never
    // reset, so the pointers stay valid while this object lives.
    item.id = mesh.id();
    item.object = &mesh;
    item.geometry = mesh.geometry().get();
    item.material = mesh.material().get();
    item.materialId = mesh.material()->id();
    item.groupOrder = 0;
    item.renderOrder = 0;
    item.z = 0;
    list.unshift(item);
}

void BackgroundPass::followCamera(Mesh& mesh, const Camera& camera) {
    // Any other mesh, the background plane included, is left where it is.
    if (&mesh != mBoxMesh.get()) return;
    Mat4 world = mesh.matrixWorld();
    // Column 3 holds the translation, so a camera at (0, 2, 5) gives (0, 2, 5, 1); the mesh's
    // rotation and scale stay as they were.
    world[3] = Vec4(matrixPosition(camera.matrixWorld()), 1.0);
    mesh.setMatrixWorld(world);
}

} // namespace korvanix::render
