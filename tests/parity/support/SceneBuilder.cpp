/*
 * Turns a parsed SceneDescription into live renderer objects. buildScene copies the renderer
 * settings, optionally pre-filters a room environment through the renderer, and adds the lights.
 * It then builds every geometry and material once and creates meshes that refer to them by index,
 * so meshes with the same index share one object. Each helper in the anonymous namespace maps one
 * description kind to its scene class; the pre-filtering in buildScene is the only step here that
 * renders anything.
 */
#include "tests/parity/support/SceneBuilder.h"

#include "engine/render/PmremGenerator.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/CylinderGeometry.h"
#include "engine/render/scene/Lights.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/OrthographicCamera.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "engine/render/scene/RoomEnvironment.h"
#include "engine/render/scene/SphereGeometry.h"
#include "engine/render/scene/TorusGeometry.h"

#include <type_traits>

namespace korvanix::parity {

namespace {

using namespace render;

// Each variant alternative maps to one geometry factory; the final else handles the torus, the one
// alternative not tested above. The result is moved into a shared_ptr so several meshes can hold
// the same geometry.
std::shared_ptr<BufferGeometry> makeGeometry(const GeometryDescription& description) {
    return std::visit(
        [](const auto& g) {
            using T = std::decay_t<decltype(g)>;
            BufferGeometry geometry;
            if constexpr (std::is_same_v<T, BoxGeometryDescription>)
                geometry = BoxGeometry::create(g.width, g.height, g.depth, g.widthSegments, g.heightSegments,
                                               g.depthSegments);
            else if constexpr (std::is_same_v<T, SphereGeometryDescription>)
                geometry = SphereGeometry::create(g.radius, g.widthSegments, g.heightSegments);
            else if constexpr (std::is_same_v<T, PlaneGeometryDescription>)
                geometry = PlaneGeometry::create(g.width, g.height, g.widthSegments, g.heightSegments);
            else if constexpr (std::is_same_v<T, CylinderGeometryDescription>)
                geometry = CylinderGeometry::create(g.radiusTop, g.radiusBottom, g.height, g.radialSegments,
                                                    g.heightSegments, g.openEnded);
            else
                geometry = TorusGeometry::create(g.radius, g.tube, g.radialSegments, g.tubularSegments);
            return std::make_shared<BufferGeometry>(std::move(geometry));
        },
        description);
}

// An absent texture yields nullptr, which leaves the material's map unset. The texels are passed
// as RGBA bytes together with their width and height, and the colour space string comes from the
// description.
TexturePtr makeTexture(const std::optional<TextureDescription>& d) {
    if (!d) return nullptr;
    auto texture = std::make_shared<DataTexture>(d->rgba, d->width, d->height);
    texture->colorSpace = d->colorSpace;
    return texture;
}

// Shared by the lit material types that have colour, emissive and map fields; a description
// without a colour gets white.
template <typename T>
void setLit(T& m, const MaterialDescription& d) {
    m.color = d.color.value_or(Vec3(1.0));
    m.emissive = d.emissive;
    m.emissiveIntensity = d.emissiveIntensity;
    m.map = makeTexture(d.map);
}

std::shared_ptr<Material> makeMaterial(const MaterialDescription& d) {
    std::shared_ptr<Material> material;
    switch (d.type) {
    case MaterialType::Standard:
    case MaterialType::Physical: {
        std::shared_ptr<MeshStandardMaterial> m;
        // The physical material is given its own parameters here and is then handled through the
        // standard material pointer, so the fields both types share are set once below.
        if (d.type == MaterialType::Physical) {
            auto physical = std::make_shared<MeshPhysicalMaterial>();
            // clearcoat and sheen go through setters, while their roughnesses and the other
            // physical values are plain fields.
            physical->setClearcoat(d.clearcoat);
            physical->clearcoatRoughness = d.clearcoatRoughness;
            physical->setSheen(d.sheen);
            physical->sheenRoughness = d.sheenRoughness;
            physical->sheenColor = d.sheenColor;
            physical->ior = d.ior;
            physical->specularIntensity = d.specularIntensity;
            physical->specularColor = d.specularColor;
            m = physical;
        } else {
            m = std::make_shared<MeshStandardMaterial>();
        }
        setLit(*m, d);
        m->roughness = d.roughness;
        m->metalness = d.metalness;
        m->envMapIntensity = d.envMapIntensity;
        m->flatShading = d.flatShading;
        material = m;
        break;
    }
    case MaterialType::Phong: {
        auto m = std::make_shared<MeshPhongMaterial>();
        setLit(*m, d);
        m->specular = d.specular;
        m->shininess = d.shininess;
        m->flatShading = d.flatShading;
        material = m;
        break;
    }
    case MaterialType::Lambert: {
        auto m = std::make_shared<MeshLambertMaterial>();
        setLit(*m, d);
        m->flatShading = d.flatShading;
        material = m;
        break;
    }
    case MaterialType::Basic: {
        auto m = std::make_shared<MeshBasicMaterial>();
        m->color = d.color.value_or(Vec3(1.0));
        m->map = makeTexture(d.map);
        material = m;
        break;
    }
    case MaterialType::Normal: {
        auto m = std::make_shared<MeshNormalMaterial>();
        m->flatShading = d.flatShading;
        material = m;
        break;
    }
    case MaterialType::Toon: {
        auto m = std::make_shared<MeshToonMaterial>();
        setLit(*m, d);
        m->gradientMap = makeTexture(d.gradientMap);
        material = m;
        break;
    }
    case MaterialType::Matcap: {
        auto m = std::make_shared<MeshMatcapMaterial>();
        m->color = d.color.value_or(Vec3(1.0));
        m->map = makeTexture(d.map);
        m->matcap = makeTexture(d.matcap);
        m->flatShading = d.flatShading;
        material = m;
        break;
    }
    case MaterialType::Points: {
        auto m = std::make_shared<PointsMaterial>();
        m->color = d.color.value_or(Vec3(1.0));
        m->size = d.size;
        m->sizeAttenuation = d.sizeAttenuation;
        material = m;
        break;
    }
    case MaterialType::Shadow: {
        auto m = std::make_shared<ShadowMaterial>();
        // A shadow material without a colour defaults to black, unlike the white default of the
        // other types.
        m->color = d.color.value_or(Vec3(0.0));
        material = m;
        break;
    }
    }
    // Applies to every type after the switch. transparent is changed only when the description set
    // it; otherwise the material keeps its own default.
    material->side = d.side;
    material->opacity = d.opacity;
    if (d.transparent) material->transparent = *d.transparent;
    return material;
}

// Turns on shadow casting, then copies the map size, biases, blur settings and intensity and
// shapes the shadow camera. addLight calls this only for a light whose shadow() is not null.
void applyShadow(Light& light, const LightDescription& d) {
    light.setCastShadow(true);
    LightShadow& shadow = *light.shadow();
    const ShadowDescription& s = d.shadow;
    shadow.mapSize = glm::dvec2(s.mapWidth, s.mapHeight);
    shadow.bias = s.bias;
    shadow.normalBias = s.normalBias;
    shadow.radius = s.radius;
    shadow.blurSamples = s.blurSamples;
    shadow.intensity = s.intensity;
    // An orthographic shadow camera gets the full left/right/top/bottom box as well as near and
    // far; a perspective one gets only near and far. The projection is rebuilt afterwards in
    // either case so it reflects the new bounds.
    if (auto* ortho = dynamic_cast<OrthographicCamera*>(&shadow.camera())) {
        ortho->setLeft(s.camera.left);
        ortho->setRight(s.camera.right);
        ortho->setTop(s.camera.top);
        ortho->setBottom(s.camera.bottom);
        ortho->setNearPlane(s.camera.near);
        ortho->setFarPlane(s.camera.far);
    } else if (auto* perspective = dynamic_cast<PerspectiveCamera*>(&shadow.camera())) {
        perspective->setNearPlane(s.camera.near);
        perspective->setFarPlane(s.camera.far);
    }
    shadow.camera().updateProjectionMatrix();
}

// Creates the light for the description's type, positions it and adds it to the scene. Directional
// and spot lights get a fresh target node. A rect-area light is aimed at the target point with
// lookAt instead, and the remaining types ignore the target.
void addLight(Scene& scene, const LightDescription& d) {
    std::shared_ptr<Light> light;
    std::shared_ptr<Node> target;
    switch (d.type) {
    case LightType::Ambient: light = std::make_shared<AmbientLight>(d.color, d.intensity); break;
    case LightType::Hemisphere: light = std::make_shared<HemisphereLight>(d.color, d.groundColor, d.intensity); break;
    case LightType::Directional: {
        auto l = std::make_shared<DirectionalLight>(d.color, d.intensity);
        target = std::make_shared<Node>();
        l->setTarget(target);
        light = l;
        break;
    }
    case LightType::Point: light = std::make_shared<PointLight>(d.color, d.intensity, d.distance, d.decay); break;
    case LightType::Spot: {
        auto l = std::make_shared<SpotLight>(d.color, d.intensity, d.distance, d.angle, d.penumbra, d.decay);
        target = std::make_shared<Node>();
        l->setTarget(target);
        light = l;
        break;
    }
    case LightType::RectArea: light = std::make_shared<RectAreaLight>(d.color, d.intensity, d.width, d.height); break;
    case LightType::Probe: {
        // The probe is constructed from a local copy of the nine coefficient triples.
        std::array<Vec3, 9> coefficients = d.coefficients;
        light = std::make_shared<LightProbe>(coefficients, d.intensity);
        break;
    }
    }
    // The position is set before the lookAt below, which aims from the light's current position.
    light->setPosition(d.position);
    scene.add(light);
    if (target) {
        // In the scene, so that its world matrix is current when the light reads it.
        target->setPosition(d.target);
        scene.add(target);
    } else if (d.type == LightType::RectArea) {
        light->lookAt(d.target);
    }
    // Shadow settings are applied only when the description asks for shadows and this light type
    // has a shadow object.
    if (d.castShadow && light->shadow() != nullptr) applyShadow(*light, d);
}

// The perspective aspect ratio comes from the picture size: 800 x 600 gives about 1.333. Position
// and up are set before lookAt because the orientation it computes depends on both.
std::shared_ptr<Camera> makeCamera(const CameraDescription& c, int width, int height) {
    std::shared_ptr<Camera> camera;
    if (c.orthographic)
        camera = std::make_shared<OrthographicCamera>(c.left, c.right, c.top, c.bottom, c.near, c.far);
    else
        camera = std::make_shared<PerspectiveCamera>(c.fov, double(width) / double(height), c.near, c.far);
    camera->setPosition(c.position);
    camera->setUp(c.up);
    camera->lookAt(c.target);
    return camera;
}

} // namespace

BuiltScene buildScene(const SceneDescription& d, GlRenderer& renderer) {
    // These settings are copied onto the caller's renderer and stay there after this returns.
    renderer.toneMapping = d.toneMapping;
    renderer.toneMappingExposure = d.toneMappingExposure;
    renderer.outputColorSpace = d.outputColorSpace;
    renderer.shadowMap.enabled = d.shadowMapEnabled;
    renderer.shadowMap.type = d.shadowMapType;

    BuiltScene built;
    built.scene = std::make_shared<Scene>();
    built.scene->background = d.background;
    // The room scene is pre-filtered with the description's sigma. The scene stores only the
    // target's texture, so `built.environment` must be kept alive for as long as the scene uses
    // it.
    if (d.environment) {
        PmremGenerator pmrem(renderer);
        auto room = RoomEnvironment::create();
        built.environment = pmrem.fromScene(*room, d.environment->sigma);
        built.scene->environment = built.environment->texture();
        built.scene->environmentIntensity = d.environment->intensity;
    }
    for (const LightDescription& light : d.lights) addLight(*built.scene, light);

    std::vector<std::shared_ptr<BufferGeometry>> geometries;
    // Geometries and materials are built in description order so the indices stored in each
    // MeshDescription refer to them directly; at() throws std::out_of_range for an index past the
    // end.
    for (const GeometryDescription& g : d.geometries) geometries.push_back(makeGeometry(g));
    std::vector<std::shared_ptr<Material>> materials;
    for (const MaterialDescription& m : d.materials) materials.push_back(makeMaterial(m));
    for (const MeshDescription& m : d.meshes) {
        // Grid copies from the parser share one geometry index, and meshes using the same named
        // material share one material index, so these meshes share the same objects.
        auto mesh = std::make_shared<Mesh>(geometries.at(m.geometry), materials.at(m.material));
        mesh->setName(m.name);
        mesh->setPosition(m.position);
        mesh->setRotation(Euler{m.rotation.x, m.rotation.y, m.rotation.z});
        mesh->setScale(m.scale);
        mesh->setCastShadow(m.castShadow);
        mesh->setReceiveShadow(m.receiveShadow);
        built.scene->add(mesh);
    }
    // The camera is built last from the picture size and is not added to the scene.
    built.camera = makeCamera(d.camera, d.width, d.height);
    return built;
}

} // namespace korvanix::parity
