/*
 * Turns the frame's lights into the per-type uniform arrays and counts that shaders read, as
 * three's WebGLLights does. setup() sorts the caller's vector in place, putting shadow casters
 * first and spot lights with maps before others of the same shadow setting. It then fills colours,
 * shadow data and spot matrices, and takes a new version when any count changed. setupView() must
 * then get that same sorted vector: it walks it in the same order and fills in the view-space
 * positions and directions in the arrays setup() built. applyTo() copies the resulting sizes into
 * program parameters.
 */
#include "engine/render/LightsState.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace korvanix::render {

namespace {

// Shared by every instance, so each setup() that sees new counts takes a number no other
// LightsState has used.
std::atomic<int> gNextVersion{0};

// Shadow counts 2 and a spot map 1: a spot with both ranks 3, then shadow only 2, map only 1, and
// neither 0.
int sortKey(const Light* light) {
    const bool hasMap = light->type() == LightType::Spot && static_cast<const SpotLight*>(light)->map() != nullptr;
    return (light->castShadow() ? 2 : 0) + (hasMap ? 1 : 0);
}

// Near and far stay at their defaults here; only point lights fill them in.
LightShadowUniforms shadowUniforms(const LightShadow& shadow) {
    LightShadowUniforms u;
    u.shadowIntensity = shadow.intensity;
    u.shadowBias = shadow.bias;
    u.shadowNormalBias = shadow.normalBias;
    u.shadowRadius = shadow.radius;
    u.shadowMapSize = shadow.mapSize;
    return u;
}

// The world position of the light's target, or the origin when it has none.
Vec3 targetPosition(const Light& light) {
    const Node* target = light.target();
    return target != nullptr ? matrixPosition(target->matrixWorld()) : Vec3(0.0);
}

// three writes these arrays by index and then cuts them to their counts.
template <typename T>
void put(std::vector<T>& list, size_t index, T value) {
    if (list.size() <= index) list.resize(index + 1);
    list[index] = std::move(value);
}

} // namespace

LightsState::LightsState() {
    probe.fill(Vec3(0.0));
}

// Reorders `lights` for the caller, and setupView() depends on that order.
void LightsState::setup(std::vector<const Light*>& lights) {
    Vec3 ambientSum(0.0);
    // Probe and ambient sums start from zero, so each call rebuilds them from this frame's lights
    // alone.
    probe.fill(Vec3(0.0));
    Counts counts{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int spotShadowsWithMaps = 0;

    // Stable, so lights with equal keys keep the caller's order and their slots stay steady from
    // frame to frame.
    std::stable_sort(lights.begin(), lights.end(),
                     [](const Light* a, const Light* b) { return sortKey(a) > sortKey(b); });

    std::vector<DirectionalLightUniforms> newDirectional;
    std::vector<LightShadowUniforms> newDirectionalShadow;
    std::vector<const LightShadow*> newDirectionalShadowSource;
    std::vector<Mat4> newDirectionalShadowMatrix;
    std::vector<SpotLightUniforms> newSpot;
    std::vector<LightShadowUniforms> newSpotShadow;
    std::vector<const LightShadow*> newSpotShadowSource;
    std::vector<Mat4> newSpotLightMatrix;
    std::vector<const SpotLight*> newSpotLightMap;
    std::vector<RectAreaLightUniforms> newRectArea;
    std::vector<PointLightUniforms> newPoint;
    std::vector<LightShadowUniforms> newPointShadow;
    std::vector<const LightShadow*> newPointShadowSource;
    std::vector<Mat4> newPointShadowMatrix;
    std::vector<HemisphereLightUniforms> newHemi;

    for (const Light* light : lights) {
        // Colours carry their intensity, so shaders get a single premultiplied value.
        const Vec3 color = light->color() * light->intensity();
        switch (light->type()) {
        case LightType::Ambient: ambientSum += color; break;
        case LightType::Probe: {
            const auto& coefficients = static_cast<const LightProbe*>(light)->coefficients();
            // Each probe adds its nine coefficients weighted by its intensity into one shared sum.
            for (size_t j = 0; j < 9; ++j) probe[j] += coefficients[j] * light->intensity();
            ++counts.lightProbes;
            break;
        }
        case LightType::Directional: {
            DirectionalLightUniforms u;
            u.color = color;
            if (light->castShadow()) {
                const LightShadow& shadow = *light->shadow();
                // Shadow entries use the light's index; since casters sort first, the first N
                // directional lights are exactly the N casters and both indices agree.
                put(newDirectionalShadow, size_t(counts.directional), shadowUniforms(shadow));
                put(newDirectionalShadowSource, size_t(counts.directional), &shadow);
                put(newDirectionalShadowMatrix, size_t(counts.directional), shadow.matrix());
                ++counts.directionalShadows;
            }
            put(newDirectional, size_t(counts.directional), u);
            ++counts.directional;
            break;
        }
        case LightType::Spot: {
            const auto* spot = static_cast<const SpotLight*>(light);
            SpotLightUniforms u;
            u.position = matrixPosition(light->matrixWorld());
            u.color = color;
            u.distance = spot->distance();
            u.coneCos = std::cos(spot->angle());
            // For example, angle π/3 and penumbra 0.5 give coneCos 0.5 and penumbraCos cos(π/6) ≈
            // 0.866.
            u.penumbraCos = std::cos(spot->angle() * (1 - spot->penumbra()));
            u.decay = spot->decay();
            put(newSpot, size_t(counts.spot), u);
            // The cookie's projection is the shadow camera's: keep it current even without shadows.
            LightShadow& shadow = *spot->shadow();
            if (spot->map()) {
                put(newSpotLightMap, size_t(counts.spotMaps), spot);
                ++counts.spotMaps;
                shadow.updateMatrices(*spot);
                if (light->castShadow()) ++spotShadowsWithMaps;
            }
            // Every spot writes a matrix here, including spots with neither shadow nor map; the
            // cut below drops those.
            put(newSpotLightMatrix, size_t(counts.spot), shadow.matrix());
            if (light->castShadow()) {
                put(newSpotShadow, size_t(counts.spot), shadowUniforms(shadow));
                put(newSpotShadowSource, size_t(counts.spot), static_cast<const LightShadow*>(&shadow));
                ++counts.spotShadows;
            }
            ++counts.spot;
            break;
        }
        case LightType::RectArea: {
            const auto* rect = static_cast<const RectAreaLight*>(light);
            RectAreaLightUniforms u;
            u.color = color;
            // Unrotated extents; setupView() replaces them with view-space ones.
            u.halfWidth = Vec3(rect->width() * 0.5, 0.0, 0.0);
            u.halfHeight = Vec3(0.0, rect->height() * 0.5, 0.0);
            put(newRectArea, size_t(counts.rectArea), u);
            ++counts.rectArea;
            break;
        }
        case LightType::Point: {
            const auto* pointLight = static_cast<const PointLight*>(light);
            PointLightUniforms u;
            u.color = color;
            u.distance = pointLight->distance();
            u.decay = pointLight->decay();
            if (light->castShadow()) {
                const LightShadow& shadow = *light->shadow();
                LightShadowUniforms s = shadowUniforms(shadow);
                // The point shadow camera is read as a perspective camera for its near and far
                // planes.
                const auto& camera = static_cast<const PerspectiveCamera&>(shadow.camera());
                s.shadowCameraNear = camera.nearPlane();
                s.shadowCameraFar = camera.farPlane();
                put(newPointShadow, size_t(counts.point), s);
                put(newPointShadowSource, size_t(counts.point), &shadow);
                put(newPointShadowMatrix, size_t(counts.point), shadow.matrix());
                ++counts.pointShadows;
            }
            put(newPoint, size_t(counts.point), u);
            ++counts.point;
            break;
        }
        case LightType::Hemisphere: {
            HemisphereLightUniforms u;
            u.skyColor = light->color() * light->intensity();
            u.groundColor = static_cast<const HemisphereLight*>(light)->groundColor() * light->intensity();
            put(newHemi, size_t(counts.hemi), u);
            ++counts.hemi;
            break;
        }
        }
    }

    ambient = ambientSum;

    // Trims a list to its count; a negative count empties it.
    auto cut = [](auto& list, int count) { list.resize(size_t(std::max(count, 0))); };
    directional = std::move(newDirectional);
    spot = std::move(newSpot);
    rectArea = std::move(newRectArea);
    point = std::move(newPoint);
    hemi = std::move(newHemi);
    directionalShadow = std::move(newDirectionalShadow);
    cut(directionalShadow, counts.directionalShadows);
    directionalShadowSource = std::move(newDirectionalShadowSource);
    cut(directionalShadowSource, counts.directionalShadows);
    directionalShadowMatrix = std::move(newDirectionalShadowMatrix);
    cut(directionalShadowMatrix, counts.directionalShadows);
    pointShadow = std::move(newPointShadow);
    cut(pointShadow, counts.pointShadows);
    pointShadowSource = std::move(newPointShadowSource);
    cut(pointShadowSource, counts.pointShadows);
    pointShadowMatrix = std::move(newPointShadowMatrix);
    cut(pointShadowMatrix, counts.pointShadows);
    spotShadow = std::move(newSpotShadow);
    cut(spotShadow, counts.spotShadows);
    spotShadowSource = std::move(newSpotShadowSource);
    cut(spotShadowSource, counts.spotShadows);
    spotLightMatrix = std::move(newSpotLightMatrix);
    // Spots with a shadow or a map sort first, so this keeps exactly those: for one spot with
    // both, one with shadow only, one with map only and one with neither, 2 + 2 − 1 = 3 matrices
    // remain.
    cut(spotLightMatrix, counts.spotShadows + counts.spotMaps - spotShadowsWithMaps);
    spotLightMap = std::move(newSpotLightMap);
    numSpotLightShadowsWithMaps = spotShadowsWithMaps;
    numLightProbes = counts.lightProbes;

    // A new version only when some count differs, not when colours or positions change.
    if (!(mHash == counts)) {
        mHash = counts;
        mVersion = gNextVersion++;
    }
}

// Per-type indices follow setup()'s order, so the n-th spot here fills the n-th spot entry; a
// longer list than setup() saw stops writing once an array is full.
void LightsState::setupView(const std::vector<const Light*>& lights, const Camera& camera) {
    size_t directionalIndex = 0;
    size_t pointIndex = 0;
    size_t spotIndex = 0;
    size_t rectAreaIndex = 0;
    size_t hemiIndex = 0;
    const Mat4& viewMatrix = camera.matrixWorldInverse();
    for (const Light* light : lights) {
        const Vec3 position = matrixPosition(light->matrixWorld());
        switch (light->type()) {
        case LightType::Directional: {
            if (directionalIndex >= directional.size()) break;
            directional[directionalIndex++].direction =
                transformDirection(position - targetPosition(*light), viewMatrix);
            break;
        }
        case LightType::Spot: {
            if (spotIndex >= spot.size()) break;
            SpotLightUniforms& u = spot[spotIndex++];
            u.position = applyMatrix4(position, viewMatrix);
            u.direction = transformDirection(position - targetPosition(*light), viewMatrix);
            break;
        }
        case LightType::RectArea: {
            if (rectAreaIndex >= rectArea.size()) break;
            const auto* rect = static_cast<const RectAreaLight*>(light);
            RectAreaLightUniforms& u = rectArea[rectAreaIndex++];
            u.position = applyMatrix4(position, viewMatrix);
            // The light's own rotation in view space turns its half extents.
            const Mat4 rotation = extractRotation(multiplyMatrices(viewMatrix, light->matrixWorld()));
            u.halfWidth = applyMatrix4(Vec3(rect->width() * 0.5, 0.0, 0.0), rotation);
            u.halfHeight = applyMatrix4(Vec3(0.0, rect->height() * 0.5, 0.0), rotation);
            break;
        }
        case LightType::Point: {
            if (pointIndex >= point.size()) break;
            point[pointIndex++].position = applyMatrix4(position, viewMatrix);
            break;
        }
        case LightType::Hemisphere: {
            if (hemiIndex >= hemi.size()) break;
            // The light's position, taken as a direction from the origin.
            hemi[hemiIndex++].direction = transformDirection(position, viewMatrix);
            break;
        }
        case LightType::Ambient:
        case LightType::Probe: break;
        }
    }
}

// Sizes come from the arrays as setup() left them, so shadow counts are the cut lengths.
void LightsState::applyTo(ProgramParameters& p) const {
    p.numDirLights = int(directional.size());
    p.numPointLights = int(point.size());
    p.numSpotLights = int(spot.size());
    p.numSpotLightMaps = int(spotLightMap.size());
    p.numRectAreaLights = int(rectArea.size());
    p.numHemiLights = int(hemi.size());
    p.numDirLightShadows = int(directionalShadow.size());
    p.numPointLightShadows = int(pointShadow.size());
    p.numSpotLightShadows = int(spotShadow.size());
    p.numSpotLightShadowsWithMaps = numSpotLightShadowsWithMaps;
    p.numLightProbes = numLightProbes;
}

} // namespace korvanix::render
