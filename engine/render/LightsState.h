#pragma once
// The lights of a draw gathered into the uniform layout of three.js r182's shaders (WebGLLights): colours
// premultiplied by intensity, directions and positions in view space, shadow parameters, and the counts that
// select the program (ProgramParameters' numDirLights and friends). GL-free; main thread.

#include "engine/render/ProgramParameters.h"
#include "engine/render/scene/Camera.h"
#include "engine/render/scene/Lights.h"

#include <array>
#include <vector>

namespace korvanix::render {

struct DirectionalLightUniforms {
    Vec3 direction = Vec3(0.0); // view space, towards the light
    Vec3 color = Vec3(0.0);
};

struct SpotLightUniforms {
    Vec3 position = Vec3(0.0); // view space
    Vec3 direction = Vec3(0.0); // view space, towards the light
    Vec3 color = Vec3(0.0);
    double distance = 0;
    double coneCos = 0;
    double penumbraCos = 0;
    double decay = 0;
};

struct PointLightUniforms {
    Vec3 position = Vec3(0.0); // view space
    Vec3 color = Vec3(0.0);
    double distance = 0;
    double decay = 0;
};

struct HemisphereLightUniforms {
    Vec3 direction = Vec3(0.0); // view space
    Vec3 skyColor = Vec3(0.0);
    Vec3 groundColor = Vec3(0.0);
};

struct RectAreaLightUniforms {
    Vec3 color = Vec3(0.0);
    Vec3 position = Vec3(0.0);   // view space
    Vec3 halfWidth = Vec3(0.0);  // view space
    Vec3 halfHeight = Vec3(0.0); // view space
};

// directionalLightShadows[i], spotLightShadows[i], pointLightShadows[i]; the last two fields are for point lights.
struct LightShadowUniforms {
    double shadowIntensity = 1;
    double shadowBias = 0;
    double shadowNormalBias = 0;
    double shadowRadius = 1;
    glm::dvec2 shadowMapSize = glm::dvec2(0.0);
    double shadowCameraNear = 1;
    double shadowCameraFar = 1000;
};

class LightsState {
public:
    LightsState();

    // Collects colours, shadow settings and counts. Sorts `lights` in place as three does (shadow-casting lights
    // with a cookie first, then with a cookie, then shadow-casting, then the rest; stable otherwise): setupView
    // must be given the same order.
    void setup(std::vector<const Light*>& lights);
    // Puts directions and positions into the camera's view space. World matrices must be current.
    void setupView(const std::vector<const Light*>& lights, const Camera& camera);

    // The program-selecting counts, copied into draw parameters.
    void applyTo(ProgramParameters& parameters) const;

    // Changes whenever a count changes (programs must then be reselected); starts different for every state.
    int version() const { return mVersion; }

    Vec3 ambient = Vec3(0.0);
    std::array<Vec3, 9> probe;
    std::vector<DirectionalLightUniforms> directional;
    std::vector<LightShadowUniforms> directionalShadow;
    std::vector<const LightShadow*> directionalShadowSource; // whose map and matrix the shadows use
    std::vector<Mat4> directionalShadowMatrix;
    std::vector<SpotLightUniforms> spot;
    std::vector<LightShadowUniforms> spotShadow;
    std::vector<const LightShadow*> spotShadowSource;
    std::vector<Mat4> spotLightMatrix;
    std::vector<const SpotLight*> spotLightMap; // lights whose cookie texture is bound, in order
    std::vector<RectAreaLightUniforms> rectArea;
    std::vector<PointLightUniforms> point;
    std::vector<LightShadowUniforms> pointShadow;
    std::vector<const LightShadow*> pointShadowSource;
    std::vector<Mat4> pointShadowMatrix;
    std::vector<HemisphereLightUniforms> hemi;
    int numSpotLightShadowsWithMaps = 0;
    int numLightProbes = 0;

private:
    struct Counts {
        int directional = -1;
        int point = -1;
        int spot = -1;
        int rectArea = -1;
        int hemi = -1;
        int directionalShadows = -1;
        int pointShadows = -1;
        int spotShadows = -1;
        int spotMaps = -1;
        int lightProbes = -1;
        bool operator==(const Counts&) const = default;
    };
    Counts mHash;
    int mVersion = 0;
};

} // namespace korvanix::render
