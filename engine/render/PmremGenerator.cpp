/*
 * Builds prefiltered environment maps for image-based lighting in one render target using a packed
 * cube-UV layout. Each level's six faces form a 3×2 block, and smaller levels are stacked at
 * growing y. fromScene renders a scene from a point into the top level and optionally blurs it,
 * while fromEquirectangular draws an equirectangular texture there. Both then call applyPmrem,
 * which fills each lower level from the one above with a GGX filter through a same-sized ping-pong
 * target. allocateTargets must follow setSize, because the targets, level meshes and shader
 * defines are sized from mCubeSize and mLodMax. The renderer's target, cube face, auto-clear and
 * tone mapping are changed during a build and then restored.
 */
#include "engine/render/PmremGenerator.h"

#include "engine/core/Logger.h"
#include "engine/core/Value.h"
#include "engine/render/scene/BoxGeometry.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/PerspectiveCamera.h"
#include "engine/render/scene/Scene.h"
#include "engine/render/shaders/RenderExtras.h"

#include <cmath>
#include <numbers>

namespace korvanix::render {

namespace {

// The smallest level is 2^kLodMin texels per face; below it six extra levels only get blurrier.
constexpr int kLodMin = 4;
constexpr int kExtraLods = 6;

// The scissor always matches the viewport; createTarget turns scissor testing on, so each draw
// touches only its own region of the shared texture.
void setViewport(RenderTarget& target, double x, double y, double width, double height) {
    target.viewport = Vec4(x, y, width, height);
    target.scissor = Vec4(x, y, width, height);
}

// Half-float RGBA in linear sRGB without depth or mipmaps: the levels are packed by hand into one
// texture instead of using the texture's own mip chain, and the CubeUVReflection mapping marks it
// as that packed layout.
std::shared_ptr<RenderTarget> createTarget(int width, int height) {
    RenderTargetOptions options;
    options.magFilter = TextureFilter::Linear;
    options.minFilter = TextureFilter::Linear;
    options.generateMipmaps = false;
    options.type = TextureDataType::HalfFloat;
    options.format = TextureFormat::RGBA;
    options.colorSpace = std::string(kLinearSrgbColorSpace);
    options.depthBuffer = false;
    auto target = std::make_shared<RenderTarget>(width, height, options);
    target->texture()->mapping = TextureMapping::CubeUVReflection;
    target->texture()->name = "PMREM.cubeUv";
    target->scissorTest = true;
    return target;
}

// Every pass replaces the texels of its region outright: no blending and no depth test or write.
std::shared_ptr<ShaderMaterial> passMaterial(const char* name, std::string_view fragment,
                                             std::vector<ShaderDefine> defines) {
    auto material = std::make_shared<ShaderMaterial>(std::string(RenderExtras::pmremVertexShader()), std::string(fragment));
    material->name = name;
    material->defines = std::move(defines);
    material->blending = Blending::None;
    material->depthTest = false;
    material->depthWrite = false;
    return material;
}

} // namespace

PmremGenerator::PmremGenerator(GlRenderer& renderer)
    : mRenderer(renderer), mFlatCamera(std::make_shared<OrthographicCamera>()) {}

PmremGenerator::~PmremGenerator() = default;

void PmremGenerator::setSize(int cubeSize) {
    // Rounds down to a power of two of at least 1: 300 gives mLodMax 8 and mCubeSize 256, and 0 or
    // a negative size gives 1.
    mLodMax = int(std::floor(std::log2(double(std::max(cubeSize, 1)))));
    mCubeSize = 1 << mLodMax;
}

// lod is an index into mSizeLods. Regular levels all start at x 0, and a level of face size s
// starts at y = 4(mCubeSize − s): with mCubeSize 256 the 128 level starts at 512, right after the
// top level's 512 rows. Indices past mLodMax − kLodMin share the smallest size and step right by 3
// × that size each.
Vec4 PmremGenerator::lodRegion(int lod) const {
    const int outputSize = mSizeLods[size_t(lod)];
    const int x = 3 * outputSize * (lod > mLodMax - kLodMin ? lod - mLodMax + kLodMin : 0);
    const int y = 4 * (mCubeSize - outputSize);
    return Vec4(x, y, 3 * outputSize, 2 * outputSize);
}

// One mesh per level, index 0 the largest; the face size halves per index down to 2^kLodMin, then
// stays there for the kExtraLods extra levels. With mLodMax 8 that is 5 + 6 = 11 meshes.
void PmremGenerator::createPlanes() {
    mSizeLods.clear();
    mLodMeshes.clear();
    int lod = mLodMax;
    const int totalLods = mLodMax - kLodMin + 1 + kExtraLods;
    for (int i = 0; i < totalLods; ++i) {
        const int sizeLod = 1 << lod;
        mSizeLods.push_back(sizeLod);
        // Each face's square reaches one texel past its edges, so that bilinear lookups near an edge stay inside.
        const double texelSize = 1.0 / (sizeLod - 2);
        // For the 16-texel levels the UVs run from about −0.071 to 1.071, since 1 / (16 − 2) ≈
        // 0.071.
        const float min = float(-texelSize);
        const float max = float(1 + texelSize);
        const float uv1[12] = {min, min, max, min, max, max, min, min, max, max, min, max};
        BufferAttribute position{{}, 3, false};
        BufferAttribute uv{{}, 2, false};
        BufferAttribute faceIndex{{}, 1, false};
        for (int face = 0; face < 6; ++face) {
            // Faces 0–2 fill the row from y −1 to 0 and faces 3–5 the row from 0 to 1, each 2/3
            // wide starting at x −1, −1/3 and 1/3; faceIndex tells the shader which cube face each
            // quad is.
            const double x = (face % 3) * 2.0 / 3.0 - 1;
            const double y = face > 2 ? 0 : -1;
            // Two triangles per face, six vertices each, with no index buffer.
            const double coordinates[18] = {x, y, 0, x + 2.0 / 3.0, y, 0, x + 2.0 / 3.0, y + 1, 0,
                                            x, y, 0, x + 2.0 / 3.0, y + 1, 0, x, y + 1, 0};
            for (double c : coordinates) position.array.push_back(float(c));
            uv.array.insert(uv.array.end(), std::begin(uv1), std::end(uv1));
            for (int v = 0; v < 6; ++v) faceIndex.array.push_back(float(face));
        }
        auto planes = std::make_shared<BufferGeometry>();
        planes->setAttribute("position", std::move(position));
        planes->setAttribute("uv", std::move(uv));
        planes->setAttribute("faceIndex", std::move(faceIndex));
        // Created without a material; every pass sets the mesh's material just before drawing it.
        mLodMeshes.push_back(std::make_shared<Mesh>(planes, nullptr));
        if (lod > kLodMin) --lod;
    }
}

// Always returns a fresh output target, but rebuilds the ping-pong target, level meshes and both
// filter materials only when the size changes, since the defines bake in the texel size and top
// mip.
std::shared_ptr<RenderTarget> PmremGenerator::allocateTargets() {
    // At least 3 × 16 × 7 = 336 texels wide, so the smallest regular level and the six extra
    // levels, each 48 texels wide, fit side by side.
    const int width = 3 * std::max(mCubeSize, 16 * 7);
    const int height = 4 * mCubeSize;
    auto target = createTarget(width, height);
    if (!mPingPong || mPingPong->width() != width || mPingPong->height() != height) {
        mPingPong = createTarget(width, height);
        createPlanes();
        const std::string texelWidth = numberToString(1.0 / width);
        const std::string texelHeight = numberToString(1.0 / height);
        // The trailing .0 makes the define a floating-point literal in the shader.
        const std::string maxMip = std::to_string(mLodMax) + ".0";
        mBlurMaterial = passMaterial("SphericalGaussianBlur", RenderExtras::pmremBlurFragmentShader(),
                                     {{"n", std::to_string(RenderExtras::pmremBlurSamples())},
                                      {"CUBEUV_TEXEL_WIDTH", texelWidth},
                                      {"CUBEUV_TEXEL_HEIGHT", texelHeight},
                                      {"CUBEUV_MAX_MIP", maxMip}});
        // halfBlur overwrites all of these except poleAxis before each draw; weights is sized for
        // the full sample count.
        mBlurMaterial->uniforms = {{"envMap", std::shared_ptr<Texture>()},
                                   {"samples", 1},
                                   {"weights", std::vector<double>(size_t(RenderExtras::pmremBlurSamples()), 0.0)},
                                   {"latitudinal", false},
                                   {"dTheta", 0.0},
                                   {"mipInt", 0.0},
                                   {"poleAxis", Vec3(0, 1, 0)}};
        mGgxMaterial = passMaterial("PMREMGGXConvolution", RenderExtras::pmremGgxFragmentShader(),
                                    {{"GGX_SAMPLES", std::to_string(RenderExtras::pmremGgxSamples())},
                                     {"CUBEUV_TEXEL_WIDTH", texelWidth},
                                     {"CUBEUV_TEXEL_HEIGHT", texelHeight},
                                     {"CUBEUV_MAX_MIP", maxMip}});
        // applyGgxFilter sets all three before each draw.
        mGgxMaterial->uniforms = {{"envMap", std::shared_ptr<Texture>()}, {"roughness", 0.0}, {"mipInt", 0.0}};
    }
    return target;
}

std::shared_ptr<RenderTarget> PmremGenerator::fromScene(Node& scene, double sigma, double near, double far, int size,
                                                        const Vec3& position) {
    // The current target and face are saved first because every pass below switches targets.
    const std::shared_ptr<RenderTarget> oldTarget = mRenderer.renderTarget();
    const int oldFace = mRenderer.activeCubeFace();
    setSize(size);
    std::shared_ptr<RenderTarget> cubeUv = allocateTargets();
    // Only the scene capture draws depth-tested geometry into the output; the flat passes never
    // use depth.
    cubeUv->depthBuffer = true;
    sceneToCubeUV(scene, near, far, cubeUv, position);
    // sigma is in radians; 0 or below skips the blur, which otherwise works on the top level in
    // place through the ping-pong target.
    if (sigma > 0) blur(cubeUv, 0, 0, sigma);
    applyPmrem(cubeUv);
    mRenderer.setRenderTarget(oldTarget, oldFace);
    // Scissor off and a full viewport on the returned target, so later use of it is not clipped to
    // the last pass's region.
    cubeUv->scissorTest = false;
    setViewport(*cubeUv, 0, 0, cubeUv->width(), cubeUv->height());
    return cubeUv;
}

std::shared_ptr<RenderTarget> PmremGenerator::fromEquirectangular(const std::shared_ptr<Texture>& equirect) {
    const std::shared_ptr<RenderTarget> oldTarget = mRenderer.renderTarget();
    const int oldFace = mRenderer.activeCubeFace();
    // The face size is a quarter of the equirectangular width, rounded down to a power of two: a
    // 2048-wide image gives 512.
    setSize(equirect->width / 4);
    std::shared_ptr<RenderTarget> cubeUv = allocateTargets();
    textureToCubeUV(equirect, cubeUv);
    applyPmrem(cubeUv);
    mRenderer.setRenderTarget(oldTarget, oldFace);
    cubeUv->scissorTest = false;
    setViewport(*cubeUv, 0, 0, cubeUv->width(), cubeUv->height());
    return cubeUv;
}

void PmremGenerator::textureToCubeUV(const std::shared_ptr<Texture>& texture,
                                     const std::shared_ptr<RenderTarget>& target) {
    // Made on first use and kept, since this pass has no size-dependent defines.
    if (!mEquirectMaterial) {
        mEquirectMaterial = passMaterial("EquirectangularToCubeUV", RenderExtras::pmremEquirectFragmentShader(), {});
        mEquirectMaterial->uniforms = {{"envMap", std::shared_ptr<Texture>()}};
    }
    // Draws through the top level's mesh into its 3N × 2N region only; applyPmrem derives every
    // lower level from it.
    Mesh& mesh = *mLodMeshes[0];
    mesh.setMaterial(mEquirectMaterial);
    mEquirectMaterial->uniforms["envMap"] = texture;
    setViewport(*target, 0, 0, 3 * mCubeSize, 2 * mCubeSize);
    mRenderer.setRenderTarget(target);
    mRenderer.render(mesh, *mFlatCamera);
}

void PmremGenerator::sceneToCubeUV(Node& scene, double near, double far, const std::shared_ptr<RenderTarget>& target,
                                   const Vec3& position) {
    // A 90° square frustum covers exactly one cube face. Faces 0–2 look along +x, +y and +z and
    // faces 3–5 along −x, −y and −z, with up vectors from kUpSign; face i goes into column i % 3
    // of the row chosen by i > 2.
    auto cubeCamera = std::make_shared<PerspectiveCamera>(90, 1, near, far);
    static const double kUpSign[6] = {1, -1, 1, 1, 1, 1};
    static const double kForwardSign[6] = {1, 1, 1, -1, -1, -1};
    const bool originalAutoClear = mRenderer.autoClear;
    const ToneMapping toneMapping = mRenderer.toneMapping;
    // Tone mapping is off so the captured values are stored without it, and autoClear is off so
    // the scene draw does not erase the background box drawn just before it.
    mRenderer.toneMapping = ToneMapping::None;
    mRenderer.autoClear = false;

    // Made once: a box seen from inside through its back faces, without depth, so it stays behind
    // the scene in every face.
    if (!mBackgroundBox) {
        auto material = std::make_shared<MeshBasicMaterial>();
        material->name = "PMREM.Background";
        material->side = Side::Back;
        material->depthWrite = false;
        material->depthTest = false;
        mBackgroundBox = std::make_shared<Mesh>(std::make_shared<BufferGeometry>(BoxGeometry::create()), material);
    }
    auto& backgroundMaterial = static_cast<MeshBasicMaterial&>(*mBackgroundBox->material());

    // A colour background (or none: the clear colour) is drawn as a box behind everything.
    bool useSolidColor = false;
    auto* sceneObject = scene.isScene() ? static_cast<Scene*>(&scene) : nullptr;
    const Scene::Background background = sceneObject != nullptr ? sceneObject->background : Scene::Background();
    // A colour background is taken off the scene for the capture, so only the box supplies it, and
    // the saved value is put back at the end; any other background is left on the scene.
    if (const auto* color = std::get_if<Vec3>(&background)) {
        backgroundMaterial.color = *color;
        sceneObject->background = std::monostate();
        useSolidColor = true;
    } else if (std::holds_alternative<std::monostate>(background)) {
        backgroundMaterial.color = mRenderer.clearColor();
        useSolidColor = true;
    }

    for (int i = 0; i < 6; ++i) {
        const int col = i % 3;
        cubeCamera->setPosition(position);
        if (col == 0) {
            cubeCamera->setUp(Vec3(0, kUpSign[i], 0));
            cubeCamera->lookAt(Vec3(position.x + kForwardSign[i], position.y, position.z));
        } else if (col == 1) {
            cubeCamera->setUp(Vec3(0, 0, kUpSign[i]));
            cubeCamera->lookAt(Vec3(position.x, position.y + kForwardSign[i], position.z));
        } else {
            cubeCamera->setUp(Vec3(0, kUpSign[i], 0));
            cubeCamera->lookAt(Vec3(position.x, position.y, position.z + kForwardSign[i]));
        }
        setViewport(*target, col * mCubeSize, i > 2 ? mCubeSize : 0, mCubeSize, mCubeSize);
        mRenderer.setRenderTarget(target);
        if (useSolidColor) mRenderer.render(*mBackgroundBox, *cubeCamera);
        mRenderer.render(scene, *cubeCamera);
    }

    mRenderer.toneMapping = toneMapping;
    mRenderer.autoClear = originalAutoClear;
    if (sceneObject != nullptr) sceneObject->background = background;
}

void PmremGenerator::applyPmrem(const std::shared_ptr<RenderTarget>& target) {
    const bool autoClear = mRenderer.autoClear;
    mRenderer.autoClear = false;
    // Each level is filtered from the one directly above it, in index order, so every read comes
    // from a finished level; 11 meshes give 10 passes.
    for (size_t i = 1; i < mLodMeshes.size(); ++i) applyGgxFilter(target, int(i) - 1, int(i));
    mRenderer.autoClear = autoClear;
}

void PmremGenerator::applyGgxFilter(const std::shared_ptr<RenderTarget>& target, int lodIn, int lodOut) {
    Mesh& mesh = *mLodMeshes[size_t(lodOut)];
    mesh.setMaterial(mGgxMaterial);
    // Roughness grows linearly with the level index, from 0 at the top to 1 at the last, and each
    // pass applies only sqrt(target² − source²). Example with 11 meshes, lodIn 4 and lodOut 5:
    // target 0.5, source 0.4, incremental 0.3, blur strength 0.625, adjusted 0.1875.
    const double last = double(mLodMeshes.size() - 1);
    const double targetRoughness = lodOut / last;
    const double sourceRoughness = lodIn / last;
    const double incrementalRoughness =
        std::sqrt(targetRoughness * targetRoughness - sourceRoughness * sourceRoughness);
    // The blur strength mapping keeps the filtered levels even over the roughness range.
    const double blurStrength = 0.0 + targetRoughness * 1.25;
    const double adjustedRoughness = incrementalRoughness * blurStrength;
    const Vec4 region = lodRegion(lodOut);

    // Read the previous level with the incremental roughness into the ping-pong target...
    mGgxMaterial->uniforms["envMap"] = target->texture();
    mGgxMaterial->uniforms["roughness"] = adjustedRoughness;
    // The source level is named to the shader as mLodMax minus its index.
    mGgxMaterial->uniforms["mipInt"] = double(mLodMax - lodIn);
    setViewport(*mPingPong, region.x, region.y, region.z, region.w);
    mRenderer.setRenderTarget(mPingPong);
    // The result goes to the ping-pong target because this draw samples the output's own texture
    // and cannot write into it at the same time.
    mRenderer.render(mesh, *mFlatCamera);

    // ...and copy it back unfiltered.
    mGgxMaterial->uniforms["envMap"] = mPingPong->texture();
    // Roughness 0 makes this second draw a plain copy into the same region of the output.
    mGgxMaterial->uniforms["roughness"] = 0.0;
    mGgxMaterial->uniforms["mipInt"] = double(mLodMax - lodOut);
    setViewport(*target, region.x, region.y, region.z, region.w);
    mRenderer.setRenderTarget(target);
    mRenderer.render(mesh, *mFlatCamera);
}

// A separable Gaussian: a latitudinal pass from the target into the ping-pong target, then a
// longitudinal pass back, both in lodOut's region.
void PmremGenerator::blur(const std::shared_ptr<RenderTarget>& target, int lodIn, int lodOut, double sigma) {
    halfBlur(target, mPingPong, lodIn, lodOut, sigma, true);
    halfBlur(mPingPong, target, lodOut, lodOut, sigma, false);
}

void PmremGenerator::halfBlur(const std::shared_ptr<RenderTarget>& in, const std::shared_ptr<RenderTarget>& out,
                              int lodIn, int lodOut, double sigmaRadians, bool latitudinal) {
    // Standard deviations at which the discrete kernel is cut off.
    constexpr double kStandardDeviations = 3;
    const int maxSamples = RenderExtras::pmremBlurSamples();
    Mesh& mesh = *mLodMeshes[size_t(lodOut)];
    mesh.setMaterial(mBlurMaterial);

    // Example: a 256 face gives 255 pixels and π / 510 ≈ 0.00616 radians per pixel, so sigma 0.04
    // is about 6.5 pixels and takes 1 + floor(19.5) = 20 samples.
    const int pixels = mSizeLods[size_t(lodIn)] - 1;
    // An infinite sigma makes every weight equal: all samples are used, spaced so that 2 ×
    // maxSamples − 1 of them span the full circle.
    const bool finite = std::isfinite(sigmaRadians);
    const double radiansPerPixel =
        finite ? std::numbers::pi / (2 * pixels) : 2 * std::numbers::pi / (2 * maxSamples - 1);
    const double sigmaPixels = sigmaRadians / radiansPerPixel;
    const int samples = finite ? 1 + int(std::floor(kStandardDeviations * sigmaPixels)) : maxSamples;
    // Only warns: the kernel is still built from the first maxSamples weights.
    if (samples > maxSamples)
        logWarn("THREE.PMREMGenerator: sigmaRadians, {}, is too large and will clip, as it requested {} samples when "
                "the maximum is set to {}",
                sigmaRadians, samples, maxSamples);

    // The centre weight counts once and each further sample twice, for both sides, up to samples;
    // weights past that stay in the array but are left out of the sum.
    std::vector<double> weights;
    double sum = 0;
    for (int i = 0; i < maxSamples; ++i) {
        const double x = i / sigmaPixels;
        const double weight = std::exp(-x * x / 2);
        weights.push_back(weight);
        if (i == 0) sum += weight;
        else if (i < samples) sum += 2 * weight;
    }
    for (double& w : weights) w /= sum;

    UniformValues& u = mBlurMaterial->uniforms;
    u["envMap"] = in->texture();
    u["samples"] = samples;
    u["weights"] = weights;
    u["latitudinal"] = latitudinal;
    u["dTheta"] = radiansPerPixel;
    // Names the source level the same way as applyGgxFilter does.
    u["mipInt"] = double(mLodMax - lodIn);

    const Vec4 region = lodRegion(lodOut);
    setViewport(*out, region.x, region.y, region.z, region.w);
    mRenderer.setRenderTarget(out);
    mRenderer.render(mesh, *mFlatCamera);
}

} // namespace korvanix::render
