#pragma once
// A render call's background, as three.js r182's WebGLBackground: the target is cleared with the scene's
// background colour (or the renderer's clear colour), and a textured background goes first into the opaque list,
// drawn without depth: a full-screen plane for a 2D texture, a unit box around the camera for a pre-filtered
// (CubeUV) one. Cube-map backgrounds are not drawn yet (reported once). Internal to the renderer; main thread.

#include "engine/render/scene/BufferGeometry.h"
#include "engine/render/scene/Material.h"
#include "engine/render/scene/Mesh.h"

#include <memory>

namespace korvanix::render {

class Camera;
class Node;
class RendererInternals;
class RenderList;
class Scene;
class Texture;

class BackgroundPass {
public:
    // `renderer` must outlive this object.
    explicit BackgroundPass(RendererInternals& renderer);
    ~BackgroundPass();
    BackgroundPass(const BackgroundPass&) = delete;
    BackgroundPass& operator=(const BackgroundPass&) = delete;

    // Puts the scene's textured background (if any) first into `list`, whatever the sort.
    void addToRenderList(const Node& scene, RenderList& list);
    // Sets the clear colour and clears the target as the renderer's automatic clearing and the scene's
    // background colour ask.
    void render(const Node& scene);
    // The background box follows the camera (three's onBeforeRender copies the camera's position): when `mesh`
    // is the box, it is moved there.
    void followCamera(Mesh& mesh, const Camera& camera);

private:
    void addBox(const Scene& scene, const std::shared_ptr<Texture>& texture, RenderList& list);
    void addPlane(const Scene& scene, const std::shared_ptr<Texture>& texture, RenderList& list);
    static void unshift(Mesh& mesh, RenderList& list);

    RendererInternals& mRenderer;
    std::shared_ptr<BufferGeometry> mBoxGeometry;
    std::shared_ptr<Material> mBoxMaterial;
    std::shared_ptr<Mesh> mBoxMesh;
    std::shared_ptr<Mesh> mPlaneMesh; // 2D texture backgrounds, full screen
};

} // namespace korvanix::render
