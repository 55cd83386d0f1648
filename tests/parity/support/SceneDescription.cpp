/*
 * Parses a JSON scene description into a SceneDescription, rejecting unknown keys, wrong types,
 * out-of-range numbers and bad colours. Each error names the scene and the JSON path, such as
 * "scene 'box': $.meshes[0].geometry.width: -1 is outside 0 .. 10000". parseSceneDescription reads
 * the top-level settings, the camera and the lights, then the named materials, and last the
 * meshes, which may refer to those names. Grids and sweeps expand one mesh entry into several,
 * with shared or per-copy materials. Hex colours are given in sRGB and stored linear.
 * requiredFeatures summarises a parsed scene as a list of feature names.
 */
#include "tests/parity/support/SceneDescription.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

namespace korvanix::parity {

namespace {

using Json = nlohmann::json;

// Reads one description, tracking the JSON path of what it reads for the error messages.
class Reader {
public:
    // The scene name is used only as the prefix of error messages.
    explicit Reader(std::string scene) : mScene(std::move(scene)) {}

    // Every validation failure ends here. Being [[noreturn]] lets callers use it where a value
    // would otherwise have to be returned.
    [[noreturn]] void fail(const std::string& path, const std::string& message) const {
        throw SceneDescriptionError(fmt::format("scene '{}': {}: {}", mScene, path, message));
    }

    // Returns the same node so that a check and a binding fit in one expression, as in readMeshes.
    const Json& object(const Json& j, const std::string& path) const {
        if (!j.is_object()) fail(path, "expected an object");
        return j;
    }

    // Every key must be one the format knows here; a typo would otherwise quietly fall back to a default.
    void onlyKeys(const Json& j, const std::string& path, std::initializer_list<std::string_view> allowed) const {
        for (const auto& [key, value] : j.items()) {
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
                fail(path, fmt::format("unknown key \"{}\"", key));
        }
    }

    // Without bounds any finite number passes, and NaN and infinities are rejected either way. The
    // bounds are inclusive: with 0 .. 1, both 0 and 1 are accepted.
    double number(const Json& j, const std::string& path, double low = -std::numeric_limits<double>::max(),
                  double high = std::numeric_limits<double>::max()) const {
        if (!j.is_number()) fail(path, "expected a number");
        const double value = j.get<double>();
        if (!std::isfinite(value) || value < low || value > high)
            fail(path, fmt::format("{} is outside {} .. {}", value, low, high));
        return value;
    }

    // The range is checked first and wholeness second: 3.0 becomes 3, 2.5 fails as not whole, and
    // 300 with a high bound of 256 fails on the range.
    int integer(const Json& j, const std::string& path, int low, int high) const {
        const double value = number(j, path, low, high);
        if (value != std::floor(value)) fail(path, fmt::format("{} is not a whole number", value));
        return static_cast<int>(value);
    }

    bool boolean(const Json& j, const std::string& path) const {
        if (!j.is_boolean()) fail(path, "expected true or false");
        return j.get<bool>();
    }

    std::string text(const Json& j, const std::string& path) const {
        if (!j.is_string()) fail(path, "expected a string");
        return j.get<std::string>();
    }

    // Each component's error path carries its index, e.g. "$.camera.position[1]".
    Vec3 vec3(const Json& j, const std::string& path) const {
        if (!j.is_array() || j.size() != 3) fail(path, "expected three numbers");
        return Vec3(number(j[0], path + "[0]"), number(j[1], path + "[1]"), number(j[2], path + "[2]"));
    }

    // The hex text is converted to linear RGB; an error from linearFromHex is raised again with
    // this path in front.
    Vec3 color(const Json& j, const std::string& path) const {
        const std::string hex = text(j, path);
        try {
            return linearFromHex(hex);
        } catch (const SceneDescriptionError& e) {
            fail(path, e.what());
        }
    }

    // Looks up one of a fixed set of names. On a miss the message lists every known name in the
    // map's sorted key order, e.g. for kSides "unknown value \"up\" (known: back, double, front)".
    template <typename T>
    T choice(const Json& j, const std::string& path, const std::map<std::string, T, std::less<>>& names) const {
        const std::string name = text(j, path);
        const auto found = names.find(name);
        if (found == names.end()) {
            std::string known;
            for (const auto& [key, value] : names) known += (known.empty() ? "" : ", ") + key;
            fail(path, fmt::format("unknown value \"{}\" (known: {})", name, known));
        }
        return found->second;
    }

    // Calls read(value, path) for a key that is present.
    template <typename F>
    void optional(const Json& j, const std::string& path, const char* key, F read) const {
        // An absent key is skipped, so the field keeps its default. The callback gets the child
        // path, e.g. "$.camera" plus ".fov".
        if (j.contains(key)) read(j[key], path + "." + key);
    }

private:
    std::string mScene;
};

// kMaxSize bounds the picture width and height, kMaxSegments each geometry segment count, and
// kMaxGridCount each grid axis, so one mesh entry expands to at most 100 x 100 x 100 copies.
constexpr double kMaxSize = 4096;
constexpr int kMaxSegments = 1024;
constexpr int kMaxGridCount = 100;

// Each of these tables turns a description string into the value stored in the description;
// choice() lists its keys when a name is not found.
const std::map<std::string, render::ToneMapping, std::less<>> kToneMappings = {
    {"none", render::ToneMapping::None},     {"linear", render::ToneMapping::Linear},
    {"reinhard", render::ToneMapping::Reinhard}, {"cineon", render::ToneMapping::Cineon},
    {"aces-filmic", render::ToneMapping::ACESFilmic}, {"agx", render::ToneMapping::AgX},
    {"neutral", render::ToneMapping::Neutral},
};
const std::map<std::string, render::ShadowMapType, std::less<>> kShadowTypes = {
    {"basic", render::ShadowMapType::Basic}, {"pcf", render::ShadowMapType::PCF},
    {"pcf-soft", render::ShadowMapType::PCFSoft}, {"vsm", render::ShadowMapType::VSM},
};
const std::map<std::string, std::string, std::less<>> kColorSpaces = {
    {"srgb", std::string(render::kSrgbColorSpace)}, {"srgb-linear", std::string(render::kLinearSrgbColorSpace)},
};
const std::map<std::string, render::Side, std::less<>> kSides = {
    {"front", render::Side::Front}, {"back", render::Side::Back}, {"double", render::Side::Double},
};
const std::map<std::string, MaterialType, std::less<>> kMaterialTypes = {
    {"standard", MaterialType::Standard}, {"lambert", MaterialType::Lambert},
    {"phong", MaterialType::Phong}, {"basic", MaterialType::Basic}, {"physical", MaterialType::Physical},
    {"normal", MaterialType::Normal}, {"toon", MaterialType::Toon}, {"matcap", MaterialType::Matcap},
    {"points", MaterialType::Points}, {"shadow", MaterialType::Shadow},
};
// "none" maps to an empty colour space string.
const std::map<std::string, std::string, std::less<>> kTextureColorSpaces = {
    {"none", ""}, {"srgb", std::string(render::kSrgbColorSpace)},
    {"srgb-linear", std::string(render::kLinearSrgbColorSpace)},
};
const std::map<std::string, render::LightType, std::less<>> kLightTypes = {
    {"ambient", render::LightType::Ambient},     {"hemisphere", render::LightType::Hemisphere},
    {"directional", render::LightType::Directional}, {"point", render::LightType::Point},
    {"spot", render::LightType::Spot},           {"rect-area", render::LightType::RectArea},
    {"probe", render::LightType::Probe},
};

// The allowed keys depend on "type", so the type is read first and each branch checks its own key
// list before reading any value. Sizes must be in 0 .. 10000 and segment counts in 1 ..
// kMaxSegments; absent keys keep the description struct's defaults. The comma expressions only
// read several keys in one statement.
GeometryDescription readGeometry(const Reader& r, const Json& j, const std::string& path) {
    r.object(j, path);
    if (!j.contains("type")) r.fail(path, "missing \"type\"");
    const std::string type = r.text(j["type"], path + ".type");
    auto size = [&](const char* key, double& out) {
        r.optional(j, path, key, [&](const Json& v, const std::string& p) { out = r.number(v, p, 0, 1e4); });
    };
    auto segments = [&](const char* key, int& out) {
        r.optional(j, path, key, [&](const Json& v, const std::string& p) { out = r.integer(v, p, 1, kMaxSegments); });
    };
    if (type == "box") {
        r.onlyKeys(j, path, {"type", "width", "height", "depth", "widthSegments", "heightSegments", "depthSegments"});
        BoxGeometryDescription g;
        size("width", g.width), size("height", g.height), size("depth", g.depth);
        segments("widthSegments", g.widthSegments), segments("heightSegments", g.heightSegments);
        segments("depthSegments", g.depthSegments);
        return g;
    }
    if (type == "sphere") {
        r.onlyKeys(j, path, {"type", "radius", "widthSegments", "heightSegments"});
        SphereGeometryDescription g;
        size("radius", g.radius);
        segments("widthSegments", g.widthSegments), segments("heightSegments", g.heightSegments);
        // three raises these to 3 and 2; a description asking for fewer is a mistake.
        if (g.widthSegments < 3) r.fail(path + ".widthSegments", "a sphere needs at least 3");
        if (g.heightSegments < 2) r.fail(path + ".heightSegments", "a sphere needs at least 2");
        return g;
    }
    if (type == "plane") {
        r.onlyKeys(j, path, {"type", "width", "height", "widthSegments", "heightSegments"});
        PlaneGeometryDescription g;
        size("width", g.width), size("height", g.height);
        segments("widthSegments", g.widthSegments), segments("heightSegments", g.heightSegments);
        return g;
    }
    if (type == "cylinder") {
        r.onlyKeys(j, path, {"type", "radiusTop", "radiusBottom", "height", "radialSegments", "heightSegments",
                             "openEnded"});
        CylinderGeometryDescription g;
        size("radiusTop", g.radiusTop), size("radiusBottom", g.radiusBottom), size("height", g.height);
        segments("radialSegments", g.radialSegments), segments("heightSegments", g.heightSegments);
        r.optional(j, path, "openEnded", [&](const Json& v, const std::string& p) { g.openEnded = r.boolean(v, p); });
        return g;
    }
    if (type == "torus") {
        r.onlyKeys(j, path, {"type", "radius", "tube", "radialSegments", "tubularSegments"});
        TorusGeometryDescription g;
        size("radius", g.radius), size("tube", g.tube);
        segments("radialSegments", g.radialSegments), segments("tubularSegments", g.tubularSegments);
        return g;
    }
    // fail never returns, so no value is needed after it.
    r.fail(path + ".type", fmt::format("unknown geometry \"{}\" (known: box, sphere, plane, cylinder, torus)", type));
}

// The parameters each material type takes, beyond "type".
std::vector<std::string_view> materialKeys(MaterialType type) {
    // readMaterial and readSweeps both use this list: a key must appear here to be accepted for
    // the type, even if colorField or numberField knows it. Points materials take no "side" and
    // normal materials no colour.
    switch (type) {
    case MaterialType::Standard:
        return {"color", "emissive", "emissiveIntensity", "roughness", "metalness", "envMapIntensity", "flatShading",
                "side", "opacity", "transparent", "map"};
    case MaterialType::Physical:
        return {"color", "emissive", "emissiveIntensity", "roughness", "metalness", "envMapIntensity", "flatShading",
                "side", "opacity", "transparent", "map", "clearcoat", "clearcoatRoughness", "sheen", "sheenRoughness",
                "sheenColor", "ior", "specularIntensity", "specularColor"};
    case MaterialType::Lambert:
        return {"color", "emissive", "emissiveIntensity", "flatShading", "side", "opacity", "transparent", "map"};
    case MaterialType::Phong:
        return {"color", "emissive", "emissiveIntensity", "specular", "shininess", "flatShading", "side", "opacity",
                "transparent", "map"};
    case MaterialType::Basic: return {"color", "side", "opacity", "transparent", "map"};
    case MaterialType::Normal: return {"flatShading", "side", "opacity", "transparent"};
    case MaterialType::Toon:
        return {"color", "emissive", "emissiveIntensity", "side", "opacity", "transparent", "map", "gradientMap"};
    case MaterialType::Matcap:
        return {"color", "flatShading", "side", "opacity", "transparent", "map", "matcap"};
    case MaterialType::Points: return {"color", "size", "sizeAttenuation", "opacity", "transparent"};
    case MaterialType::Shadow: return {"color", "side", "opacity", "transparent"};
    }
    // Reached only for a type no case matches; an empty list makes every key unknown.
    return {};
}

// The keys whose values are #rrggbb colours; readSweeps interpolates these in sRGB.
bool isColorKey(std::string_view key) {
    return key == "color" || key == "emissive" || key == "specular" || key == "sheenColor" || key == "specularColor";
}

// Maps a key to the colour field it sets. The base colour is optional in the description, so
// asking for it first creates a white colour to point at; readMaterial or a sweep then overwrites
// it.
Vec3* colorField(MaterialDescription& m, std::string_view key) {
    if (key == "color") {
        if (!m.color) m.color = Vec3(1.0);
        return &*m.color;
    }
    if (key == "emissive") return &m.emissive;
    if (key == "specular") return &m.specular;
    if (key == "sheenColor") return &m.sheenColor;
    if (key == "specularColor") return &m.specularColor;
    return nullptr;
}

// Maps a numeric key to its field; nullptr means the key is not a plain number, so readMaterial
// tries the other kinds.
double* numberField(MaterialDescription& m, std::string_view key) {
    if (key == "emissiveIntensity") return &m.emissiveIntensity;
    if (key == "roughness") return &m.roughness;
    if (key == "metalness") return &m.metalness;
    if (key == "envMapIntensity") return &m.envMapIntensity;
    if (key == "shininess") return &m.shininess;
    if (key == "opacity") return &m.opacity;
    if (key == "size") return &m.size;
    if (key == "clearcoat") return &m.clearcoat;
    if (key == "clearcoatRoughness") return &m.clearcoatRoughness;
    if (key == "sheen") return &m.sheen;
    if (key == "sheenRoughness") return &m.sheenRoughness;
    if (key == "ior") return &m.ior;
    if (key == "specularIntensity") return &m.specularIntensity;
    return nullptr;
}

bool isNumberKey(std::string_view key) {
    // A throwaway description used only to ask numberField whether it knows the key.
    MaterialDescription probe;
    return numberField(probe, key) != nullptr;
}

// Factors in 0..1; an index of refraction in 1..2.333 (three's range); the other numbers only need to be finite
// and not negative.
double numberLow(std::string_view key) {
    // "ior" may not go below 1; every other number may not go below 0.
    return key == "ior" ? 1.0 : 0.0;
}

// Example: roughness 1.2 fails as outside 0 .. 1, while shininess 30 passes under 1e6.
double numberHigh(std::string_view key) {
    if (key == "roughness" || key == "metalness" || key == "opacity" || key == "clearcoat" ||
        key == "clearcoatRoughness" || key == "sheen" || key == "sheenRoughness" || key == "specularIntensity")
        return 1.0;
    if (key == "ior") return 2.333;
    return 1e6;
}

// The texels are stored as raw 8-bit sRGB values with alpha 255 and are not converted to linear:
// "#ff8000" becomes 255, 128, 0, 255. A 2 x 2 texture needs exactly four texels, in row order.
TextureDescription readTexture(const Reader& r, const Json& j, const std::string& path) {
    r.object(j, path);
    r.onlyKeys(j, path, {"width", "height", "texels", "colorSpace"});
    TextureDescription t;
    if (!j.contains("width") || !j.contains("height") || !j.contains("texels"))
        r.fail(path, "a texture needs \"width\", \"height\" and \"texels\"");
    t.width = r.integer(j["width"], path + ".width", 1, 256);
    t.height = r.integer(j["height"], path + ".height", 1, 256);
    const Json& texels = j["texels"];
    if (!texels.is_array() || texels.size() != size_t(t.width) * size_t(t.height))
        r.fail(path + ".texels", "needs width x height colours");
    for (size_t i = 0; i < texels.size(); ++i) {
        const std::string p = fmt::format("{}.texels[{}]", path, i);
        const std::string hex = r.text(texels[i], p);
        // Used only to validate the form; its linear result is discarded, and the bytes come from
        // the hex digits below.
        linearFromHex(hex); // checks the form
        const unsigned long n = std::stoul(hex.substr(1), nullptr, 16);
        t.rgba.push_back(uint8_t((n >> 16) & 255));
        t.rgba.push_back(uint8_t((n >> 8) & 255));
        t.rgba.push_back(uint8_t(n & 255));
        t.rgba.push_back(255);
    }
    r.optional(j, path, "colorSpace",
               [&](const Json& v, const std::string& p) { t.colorSpace = r.choice(v, p, kTextureColorSpaces); });
    return t;
}

// The type decides the allowed keys, so it is read first and skipped in the loop. Every other key
// is checked against materialKeys and routed to a colour, number, flag, side or texture field;
// keys not given keep MaterialDescription's defaults.
MaterialDescription readMaterial(const Reader& r, const Json& j, const std::string& path) {
    r.object(j, path);
    if (!j.contains("type")) r.fail(path, "missing \"type\"");
    MaterialDescription m;
    m.type = r.choice(j["type"], path + ".type", kMaterialTypes);
    const auto keys = materialKeys(m.type);
    for (const auto& [key, value] : j.items()) {
        const std::string p = path + "." + key;
        if (key == "type") continue;
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            r.fail(path, fmt::format("unknown key \"{}\" for a {} material", key, j["type"].get<std::string>()));
        if (Vec3* c = colorField(m, key)) *c = r.color(value, p);
        else if (double* n = numberField(m, key)) *n = r.number(value, p, numberLow(key), numberHigh(key));
        else if (key == "flatShading") m.flatShading = r.boolean(value, p);
        else if (key == "transparent") m.transparent = r.boolean(value, p);
        else if (key == "sizeAttenuation") m.sizeAttenuation = r.boolean(value, p);
        else if (key == "side") m.side = r.choice(value, p, kSides);
        else if (key == "map") m.map = readTexture(r, value, p);
        else if (key == "gradientMap") m.gradientMap = readTexture(r, value, p);
        else if (key == "matcap") m.matcap = readTexture(r, value, p);
    }
    return m;
}

// A sweep changes one material parameter linearly over the copies along one grid axis: numbers directly,
// colours in their sRGB components (converted to linear afterwards, as three's setRGB(..., SRGBColorSpace)).
struct Sweep {
    // 0, 1 or 2 for the grid's x, y and z axes.
    int axis = 0;
    std::string key;
    // The endpoints of a number sweep; fromSrgb and toSrgb hold those of a colour sweep as sRGB
    // components in 0 .. 1.
    double from = 0, to = 0;
    std::array<double, 3> fromSrgb{}, toSrgb{};
};

// Example: "#ff8000" gives 1, about 0.502 and 0.
std::array<double, 3> srgbComponents(const Reader& r, const Json& j, const std::string& path) {
    const std::string hex = r.text(j, path);
    linearFromHex(hex); // validates the form
    const unsigned long value = std::stoul(hex.substr(1), nullptr, 16);
    return {double((value >> 16) & 255) / 255, double((value >> 8) & 255) / 255, double(value & 255) / 255};
}

// The object maps "x", "y" or "z" to parameter ranges, e.g. {"x": {"roughness": [0, 1]}}. A key
// must belong to the material type and be a colour or a number, and one key may not appear on two
// axes. Number ranges are checked against 0 .. numberHigh(key).
std::vector<Sweep> readSweeps(const Reader& r, const Json& j, const std::string& path, MaterialType type) {
    r.object(j, path);
    r.onlyKeys(j, path, {"x", "y", "z"});
    const auto keys = materialKeys(type);
    std::vector<Sweep> sweeps;
    for (const auto& [axisName, parameters] : j.items()) {
        const std::string axisPath = path + "." + axisName;
        r.object(parameters, axisPath);
        for (const auto& [key, range] : parameters.items()) {
            const std::string p = axisPath + "." + key;
            Sweep s;
            // 'x', 'y' and 'z' become 0, 1 and 2; onlyKeys above allows no other axis name.
            s.axis = axisName[0] - 'x';
            s.key = key;
            if (std::find(keys.begin(), keys.end(), key) == keys.end() || (!isColorKey(key) && !isNumberKey(key)))
                r.fail(p, "not a colour or number parameter of this material");
            for (const Sweep& other : sweeps) {
                if (other.key == key) r.fail(p, "a parameter can be swept along one axis only");
            }
            if (!range.is_array() || range.size() != 2) r.fail(p, "expected [from, to]");
            if (isColorKey(key)) {
                s.fromSrgb = srgbComponents(r, range[0], p + "[0]");
                s.toSrgb = srgbComponents(r, range[1], p + "[1]");
            } else {
                s.from = r.number(range[0], p + "[0]", 0, numberHigh(key));
                s.to = r.number(range[1], p + "[1]", 0, numberHigh(key));
            }
            sweeps.push_back(std::move(s));
        }
    }
    return sweeps;
}

// Takes the base material by value and returns a changed copy for one grid cell. t runs from 0 at
// the first copy to 1 at the last along the sweep's axis: with 5 copies, index 2 gives t = 0.5, so
// a roughness sweep [0, 1] gives 0.5. On an axis with one copy t is 0, so the from value is used.
MaterialDescription sweptMaterial(MaterialDescription m, const std::vector<Sweep>& sweeps, const int index[3],
                                  const int count[3]) {
    for (const Sweep& s : sweeps) {
        const double t = count[s.axis] > 1 ? double(index[s.axis]) / double(count[s.axis] - 1) : 0.0;
        if (Vec3* c = colorField(m, s.key)) {
            // Colours are interpolated in sRGB and converted afterwards, so halfway between
            // #000000 and #ffffff is 0.5 in sRGB, about 0.214 linear.
            for (int i = 0; i < 3; ++i) (*c)[i] = srgbToLinear(s.fromSrgb[i] + (s.toSrgb[i] - s.fromSrgb[i]) * t);
        } else {
            *numberField(m, s.key) = s.from + (s.to - s.from) * t;
        }
    }
    return m;
}

// Which shadow camera keys are allowed depends on the light: only a directional light takes the
// left/right/top/bottom box, and the other types take near and far. The far > near check runs on
// whatever the struct ends up holding, defaults included.
ShadowDescription readShadow(const Reader& r, const Json& j, const std::string& path, render::LightType type) {
    r.object(j, path);
    r.onlyKeys(j, path, {"mapSize", "bias", "normalBias", "radius", "blurSamples", "intensity", "camera"});
    ShadowDescription s;
    r.optional(j, path, "mapSize", [&](const Json& v, const std::string& p) {
        if (!v.is_array() || v.size() != 2) r.fail(p, "expected [width, height]");
        s.mapWidth = r.integer(v[0], p + "[0]", 1, 8192);
        s.mapHeight = r.integer(v[1], p + "[1]", 1, 8192);
    });
    r.optional(j, path, "bias", [&](const Json& v, const std::string& p) { s.bias = r.number(v, p, -1, 1); });
    r.optional(j, path, "normalBias", [&](const Json& v, const std::string& p) { s.normalBias = r.number(v, p, -1, 1); });
    r.optional(j, path, "radius", [&](const Json& v, const std::string& p) { s.radius = r.number(v, p, 0, 100); });
    r.optional(j, path, "blurSamples", [&](const Json& v, const std::string& p) { s.blurSamples = r.integer(v, p, 1, 64); });
    r.optional(j, path, "intensity", [&](const Json& v, const std::string& p) { s.intensity = r.number(v, p, 0, 1); });
    r.optional(j, path, "camera", [&](const Json& v, const std::string& p) {
        r.object(v, p);
        if (type == render::LightType::Directional)
            r.onlyKeys(v, p, {"left", "right", "top", "bottom", "near", "far"});
        else
            r.onlyKeys(v, p, {"near", "far"});
        auto& c = s.camera;
        r.optional(v, p, "left", [&](const Json& x, const std::string& q) { c.left = r.number(x, q); });
        r.optional(v, p, "right", [&](const Json& x, const std::string& q) { c.right = r.number(x, q); });
        r.optional(v, p, "top", [&](const Json& x, const std::string& q) { c.top = r.number(x, q); });
        r.optional(v, p, "bottom", [&](const Json& x, const std::string& q) { c.bottom = r.number(x, q); });
        r.optional(v, p, "near", [&](const Json& x, const std::string& q) { c.near = r.number(x, q, 0); });
        r.optional(v, p, "far", [&](const Json& x, const std::string& q) { c.far = r.number(x, q, 0); });
        if (!(c.far > c.near)) r.fail(p, "far must be beyond near");
    });
    return s;
}

// The light type picks the allowed keys and, for hemisphere, directional and spot lights, a
// default position of (0, 1, 0) that a "position" key overrides. Values are then read key by key;
// a key that is not allowed for the type has already failed in onlyKeys.
LightDescription readLight(const Reader& r, const Json& j, const std::string& path) {
    using render::LightType;
    r.object(j, path);
    if (!j.contains("type")) r.fail(path, "missing \"type\"");
    LightDescription l;
    l.type = r.choice(j["type"], path + ".type", kLightTypes);
    switch (l.type) {
    case LightType::Ambient: r.onlyKeys(j, path, {"type", "color", "intensity"}); break;
    case LightType::Hemisphere:
        r.onlyKeys(j, path, {"type", "skyColor", "groundColor", "intensity", "position"});
        l.position = Vec3(0.0, 1.0, 0.0);
        break;
    case LightType::Directional:
        r.onlyKeys(j, path, {"type", "color", "intensity", "position", "target", "castShadow", "shadow"});
        l.position = Vec3(0.0, 1.0, 0.0);
        break;
    case LightType::Point:
        r.onlyKeys(j, path, {"type", "color", "intensity", "position", "distance", "decay", "castShadow", "shadow"});
        break;
    case LightType::Spot:
        r.onlyKeys(j, path, {"type", "color", "intensity", "position", "target", "distance", "angle", "penumbra",
                             "decay", "castShadow", "shadow"});
        l.position = Vec3(0.0, 1.0, 0.0);
        break;
    case LightType::RectArea:
        r.onlyKeys(j, path, {"type", "color", "intensity", "width", "height", "position", "target"});
        break;
    case LightType::Probe: r.onlyKeys(j, path, {"type", "intensity", "coefficients"}); break;
    }
    r.optional(j, path, "color", [&](const Json& v, const std::string& p) { l.color = r.color(v, p); });
    // A hemisphere light's sky colour goes into the same field as the other lights' colour.
    r.optional(j, path, "skyColor", [&](const Json& v, const std::string& p) { l.color = r.color(v, p); });
    r.optional(j, path, "groundColor", [&](const Json& v, const std::string& p) { l.groundColor = r.color(v, p); });
    r.optional(j, path, "intensity", [&](const Json& v, const std::string& p) { l.intensity = r.number(v, p, 0); });
    r.optional(j, path, "position", [&](const Json& v, const std::string& p) { l.position = r.vec3(v, p); });
    r.optional(j, path, "target", [&](const Json& v, const std::string& p) { l.target = r.vec3(v, p); });
    r.optional(j, path, "distance", [&](const Json& v, const std::string& p) { l.distance = r.number(v, p, 0); });
    r.optional(j, path, "decay", [&](const Json& v, const std::string& p) { l.decay = r.number(v, p, 0, 10); });
    r.optional(j, path, "angle", [&](const Json& v, const std::string& p) {
        // The cone angle is limited to 0 .. pi/2 radians.
        l.angle = r.number(v, p, 0, 1.5707963267948966);
    });
    r.optional(j, path, "penumbra", [&](const Json& v, const std::string& p) { l.penumbra = r.number(v, p, 0, 1); });
    r.optional(j, path, "width", [&](const Json& v, const std::string& p) { l.width = r.number(v, p, 0); });
    r.optional(j, path, "height", [&](const Json& v, const std::string& p) { l.height = r.number(v, p, 0); });
    if (l.type == LightType::Probe) {
        if (!j.contains("coefficients")) r.fail(path, "missing \"coefficients\"");
        const Json& c = j["coefficients"];
        // A probe needs exactly nine [r, g, b] coefficient triples, each read with its own indexed
        // path.
        if (!c.is_array() || c.size() != 9) r.fail(path + ".coefficients", "expected nine [r, g, b] triples");
        for (size_t i = 0; i < 9; ++i) l.coefficients[i] = r.vec3(c[i], fmt::format("{}.coefficients[{}]", path, i));
    }
    // castShadow is read before shadow so that a shadow block is rejected unless castShadow has
    // been set true on the same light.
    r.optional(j, path, "castShadow", [&](const Json& v, const std::string& p) { l.castShadow = r.boolean(v, p); });
    r.optional(j, path, "shadow", [&](const Json& v, const std::string& p) {
        if (!l.castShadow) r.fail(p, "shadow settings on a light that casts no shadow");
        l.shadow = readShadow(r, v, p, l.type);
    });
    return l;
}

// A perspective camera accepts fov in 1 .. 179 and an orthographic one the four bounds. Both share
// near, far, position, target and up; position is required, and far must exceed near once defaults
// are counted.
CameraDescription readCamera(const Reader& r, const Json& j, const std::string& path) {
    r.object(j, path);
    if (!j.contains("type")) r.fail(path, "missing \"type\"");
    const std::string type = r.text(j["type"], path + ".type");
    CameraDescription c;
    if (type == "perspective") {
        r.onlyKeys(j, path, {"type", "fov", "near", "far", "position", "target", "up"});
        r.optional(j, path, "fov", [&](const Json& v, const std::string& p) { c.fov = r.number(v, p, 1, 179); });
    } else if (type == "orthographic") {
        c.orthographic = true;
        r.onlyKeys(j, path, {"type", "left", "right", "top", "bottom", "near", "far", "position", "target", "up"});
        r.optional(j, path, "left", [&](const Json& v, const std::string& p) { c.left = r.number(v, p); });
        r.optional(j, path, "right", [&](const Json& v, const std::string& p) { c.right = r.number(v, p); });
        r.optional(j, path, "top", [&](const Json& v, const std::string& p) { c.top = r.number(v, p); });
        r.optional(j, path, "bottom", [&](const Json& v, const std::string& p) { c.bottom = r.number(v, p); });
    } else {
        r.fail(path + ".type", fmt::format("unknown camera \"{}\" (known: perspective, orthographic)", type));
    }
    r.optional(j, path, "near", [&](const Json& v, const std::string& p) { c.near = r.number(v, p, 0); });
    r.optional(j, path, "far", [&](const Json& v, const std::string& p) { c.far = r.number(v, p, 0); });
    if (!(c.far > c.near)) r.fail(path, "far must be beyond near");
    if (!j.contains("position")) r.fail(path, "missing \"position\"");
    c.position = r.vec3(j["position"], path + ".position");
    r.optional(j, path, "target", [&](const Json& v, const std::string& p) { c.target = r.vec3(v, p); });
    r.optional(j, path, "up", [&](const Json& v, const std::string& p) { c.up = r.vec3(v, p); });
    return c;
}

// Fills scene.geometries, scene.materials and scene.meshes from the mesh array. Each entry adds
// one geometry, shared by all its grid copies. Its material is a name from the top-level
// "materials" or an inline object: without a sweep one material entry serves every copy, and with
// a sweep each copy gets its own swept material.
void readMeshes(const Reader& r, const Json& j, const std::string& path,
                const std::map<std::string, MaterialDescription, std::less<>>& named, SceneDescription& scene) {
    if (!j.is_array()) r.fail(path, "expected an array");
    // A named material becomes one shared material the first time a mesh uses it, as three shares the object.
    std::map<std::string, size_t, std::less<>> sharedIndex;
    for (size_t n = 0; n < j.size(); ++n) {
        const std::string p = fmt::format("{}[{}]", path, n);
        const Json& m = r.object(j[n], p);
        r.onlyKeys(m, p, {"name", "geometry", "material", "position", "rotation", "scale", "castShadow",
                          "receiveShadow", "grid", "sweep"});
        MeshDescription mesh;
        r.optional(m, p, "name", [&](const Json& v, const std::string& q) { mesh.name = r.text(v, q); });
        if (!m.contains("geometry")) r.fail(p, "missing \"geometry\"");
        scene.geometries.push_back(readGeometry(r, m["geometry"], p + ".geometry"));
        // The index of the geometry just added; every copy below reuses it.
        mesh.geometry = scene.geometries.size() - 1;

        if (!m.contains("material")) r.fail(p, "missing \"material\"");
        std::string materialName;
        MaterialDescription base;
        if (m["material"].is_string()) {
            materialName = m["material"].get<std::string>();
            const auto found = named.find(materialName);
            if (found == named.end()) r.fail(p + ".material", fmt::format("no material \"{}\"", materialName));
            // A copy of the named material, so later changes to `base` never touch the entry in
            // `named`.
            base = found->second;
        } else {
            base = readMaterial(r, m["material"], p + ".material");
        }

        r.optional(m, p, "position", [&](const Json& v, const std::string& q) { mesh.position = r.vec3(v, q); });
        r.optional(m, p, "rotation", [&](const Json& v, const std::string& q) { mesh.rotation = r.vec3(v, q); });
        r.optional(m, p, "scale", [&](const Json& v, const std::string& q) { mesh.scale = r.vec3(v, q); });
        r.optional(m, p, "castShadow", [&](const Json& v, const std::string& q) { mesh.castShadow = r.boolean(v, q); });
        r.optional(m, p, "receiveShadow",
                   [&](const Json& v, const std::string& q) { mesh.receiveShadow = r.boolean(v, q); });

        // These defaults describe a single copy at the mesh's own position.
        int count[3] = {1, 1, 1};
        Vec3 spacing(0.0);
        r.optional(m, p, "grid", [&](const Json& v, const std::string& q) {
            r.object(v, q);
            r.onlyKeys(v, q, {"count", "spacing"});
            if (!v.contains("count") || !v["count"].is_array() || v["count"].size() != 3)
                r.fail(q + ".count", "expected three whole numbers");
            for (size_t a = 0; a < 3; ++a)
                count[a] = r.integer(v["count"][a], fmt::format("{}.count[{}]", q, a), 1, kMaxGridCount);
            r.optional(v, q, "spacing", [&](const Json& s, const std::string& sp) { spacing = r.vec3(s, sp); });
        });
        std::vector<Sweep> sweeps;
        // Read after the material so the sweep can check its keys against the base material's
        // type.
        r.optional(m, p, "sweep", [&](const Json& v, const std::string& q) { sweeps = readSweeps(r, v, q, base.type); });

        size_t shared = 0;
        if (sweeps.empty()) {
            // Only named materials are looked up. An inline material has an empty name and always
            // gets a fresh entry, even when two meshes describe the same one.
            const auto found = materialName.empty() ? sharedIndex.end() : sharedIndex.find(materialName);
            if (found != sharedIndex.end()) {
                shared = found->second;
            } else {
                scene.materials.push_back(base);
                shared = scene.materials.size() - 1;
                if (!materialName.empty()) sharedIndex.emplace(materialName, shared);
            }
        }
        // Example: a count of [3, 1, 1] is a grid, while [1, 1, 1] is a single mesh whose name
        // stays as given.
        const bool isGrid = count[0] * count[1] * count[2] > 1;
        int index[3];
        // x varies fastest, then y, then z, so meshes and swept materials are appended in that
        // order.
        for (index[2] = 0; index[2] < count[2]; ++index[2]) {
            for (index[1] = 0; index[1] < count[1]; ++index[1]) {
                for (index[0] = 0; index[0] < count[0]; ++index[0]) {
                    MeshDescription copy = mesh;
                    for (int a = 0; a < 3; ++a)
                        copy.position[a] = mesh.position[a] + (index[a] - (count[a] - 1) / 2.0) * spacing[a];
                    // Example: a mesh named "ball" gives "ball[2,0,0]" for its third copy along x.
                    if (isGrid) copy.name = fmt::format("{}[{},{},{}]", mesh.name, index[0], index[1], index[2]);
                    if (sweeps.empty()) {
                        copy.material = shared;
                    } else {
                        scene.materials.push_back(sweptMaterial(base, sweeps, index, count));
                        copy.material = scene.materials.size() - 1;
                    }
                    scene.meshes.push_back(std::move(copy));
                }
            }
        }
    }
}

} // namespace

// The sRGB decoding curve for a component in 0 .. 1: the constants are 1/12.92, 1/1.055 and
// 0.055/1.055. Example: 0.5 gives about 0.214.
double srgbToLinear(double c) {
    return c < 0.04045 ? c * 0.0773993808 : std::pow(c * 0.9478672986 + 0.0521327014, 2.4);
}

// Accepts exactly '#' followed by six hex digits in either case, so "#fff" and "ff0000" fail. Each
// byte is divided by 255 and then decoded to linear.
Vec3 linearFromHex(std::string_view hex) {
    const bool valid = hex.size() == 7 && hex[0] == '#' &&
                       std::all_of(hex.begin() + 1, hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!valid) throw SceneDescriptionError(fmt::format("\"{}\" is not a colour of the form #rrggbb", hex));
    const unsigned long value = std::stoul(std::string(hex.substr(1)), nullptr, 16);
    return Vec3(srgbToLinear(double((value >> 16) & 255) / 255), srgbToLinear(double((value >> 8) & 255) / 255),
                srgbToLinear(double(value & 255) / 255));
}

// Keys are read in a fixed order: size and renderer settings, camera, lights, named materials and
// last the meshes, which need the named materials. Error paths start at "$".
SceneDescription parseSceneDescription(std::string_view text, const std::string& name) {
    const Reader r(name);
    Json j;
    try {
        j = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // A JSON syntax error is reported against "(file)", since no path exists yet.
        r.fail("(file)", e.what());
    }
    r.object(j, "$");
    r.onlyKeys(j, "$", {"description", "size", "background", "toneMapping", "toneMappingExposure", "outputColorSpace",
                        "shadowMap", "environment", "camera", "lights", "materials", "meshes"});
    SceneDescription scene;
    scene.name = name;
    r.optional(j, "$", "description", [&](const Json& v, const std::string& p) { scene.description = r.text(v, p); });
    if (!j.contains("size") || !j["size"].is_array() || j["size"].size() != 2)
        r.fail("$.size", "expected [width, height]");
    // Both dimensions must be whole numbers in 1 .. 4096.
    scene.width = r.integer(j["size"][0], "$.size[0]", 1, int(kMaxSize));
    scene.height = r.integer(j["size"][1], "$.size[1]", 1, int(kMaxSize));
    r.optional(j, "$", "background", [&](const Json& v, const std::string& p) { scene.background = r.color(v, p); });
    r.optional(j, "$", "toneMapping",
               [&](const Json& v, const std::string& p) { scene.toneMapping = r.choice(v, p, kToneMappings); });
    r.optional(j, "$", "toneMappingExposure",
               [&](const Json& v, const std::string& p) { scene.toneMappingExposure = r.number(v, p, 0, 100); });
    r.optional(j, "$", "outputColorSpace",
               [&](const Json& v, const std::string& p) { scene.outputColorSpace = r.choice(v, p, kColorSpaces); });
    r.optional(j, "$", "shadowMap", [&](const Json& v, const std::string& p) {
        r.object(v, p);
        r.onlyKeys(v, p, {"enabled", "type"});
        r.optional(v, p, "enabled", [&](const Json& x, const std::string& q) { scene.shadowMapEnabled = r.boolean(x, q); });
        r.optional(v, p, "type", [&](const Json& x, const std::string& q) { scene.shadowMapType = r.choice(x, q, kShadowTypes); });
    });
    r.optional(j, "$", "environment", [&](const Json& v, const std::string& p) {
        r.object(v, p);
        r.onlyKeys(v, p, {"type", "sigma", "intensity"});
        // "room" is the only environment type; sigma must be in 0 .. 1 and intensity in 0 .. 100.
        if (!v.contains("type") || r.text(v["type"], p + ".type") != "room")
            r.fail(p + ".type", "expected \"room\" (three's RoomEnvironment)");
        EnvironmentDescription e;
        r.optional(v, p, "sigma", [&](const Json& x, const std::string& q) { e.sigma = r.number(x, q, 0, 1); });
        r.optional(v, p, "intensity", [&](const Json& x, const std::string& q) { e.intensity = r.number(x, q, 0, 100); });
        scene.environment = e;
    });
    if (!j.contains("camera")) r.fail("$", "missing \"camera\"");
    scene.camera = readCamera(r, j["camera"], "$.camera");
    r.optional(j, "$", "lights", [&](const Json& v, const std::string& p) {
        if (!v.is_array()) r.fail(p, "expected an array");
        for (size_t i = 0; i < v.size(); ++i) scene.lights.push_back(readLight(r, v[i], fmt::format("{}[{}]", p, i)));
    });
    std::map<std::string, MaterialDescription, std::less<>> named;
    r.optional(j, "$", "materials", [&](const Json& v, const std::string& p) {
        r.object(v, p);
        // Named materials are only parsed here. They enter scene.materials when a mesh first uses
        // them, so a name no mesh uses adds nothing.
        for (const auto& [key, m] : v.items()) named.emplace(key, readMaterial(r, m, p + "." + key));
    });
    r.optional(j, "$", "meshes", [&](const Json& v, const std::string& p) { readMeshes(r, v, p, named, scene); });
    return scene;
}

SceneDescription loadSceneDescription(const std::filesystem::path& file) {
    // The file's stem becomes the scene name, so "scenes/box.json" is read as scene "box".
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SceneDescriptionError(fmt::format("Failed to read scene description '{}': cannot open it.", file.string()));
    std::stringstream text;
    text << in.rdbuf();
    return parseSceneDescription(text.str(), file.stem().string());
}

// Lists what a scene exercises, each name once in first-seen order: meshes, each material and
// light type in use, the shadow type, the environment, tone mapping and non-sRGB output.
std::vector<std::string> requiredFeatures(const SceneDescription& scene) {
    std::vector<std::string> features;
    auto need = [&](std::string feature) {
        if (std::find(features.begin(), features.end(), feature) == features.end()) features.push_back(std::move(feature));
    };
    if (!scene.meshes.empty()) need("meshes");
    static const char* kMaterialNames[] = {"standard materials", "lambert materials", "phong materials",
                                           "basic materials",    "physical materials", "normal materials",
                                           "toon materials",     "matcap materials",   "points materials",
                                           "shadow materials"};
    // The name is picked by the material type's integer value.
    for (const MaterialDescription& m : scene.materials) need(kMaterialNames[int(m.type)]);
    static const char* kLightNames[] = {"ambient lights", "directional lights", "point lights", "spot lights",
                                        "hemisphere lights", "rect-area lights", "light probes"};
    bool shadows = false;
    for (const LightDescription& l : scene.lights) {
        need(kLightNames[int(l.type)]);
        // Shadows count only when a light casts them and the scene's shadow map is enabled; the
        // shadow type is then reported once.
        shadows = shadows || (l.castShadow && scene.shadowMapEnabled);
    }
    if (shadows) {
        switch (scene.shadowMapType) {
        case render::ShadowMapType::Basic: need("basic shadows"); break;
        case render::ShadowMapType::PCF: need("PCF shadows"); break;
        // three r182 gives this type no program define of its own: its shaders fall back to basic shadows.
        case render::ShadowMapType::PCFSoft: need("PCF soft shadows (drawn as basic)"); break;
        case render::ShadowMapType::VSM: need("VSM shadows"); break;
        }
    }
    if (scene.environment) need("room environments (PMREM)");
    static const char* kToneMappingNames[] = {"", "Linear tone mapping", "Reinhard tone mapping",
                                              "Cineon tone mapping", "ACES Filmic tone mapping", "",
                                              "AgX tone mapping", "Neutral tone mapping"};
    // None adds nothing; any other value picks its name by its integer value.
    if (scene.toneMapping != render::ToneMapping::None) need(kToneMappingNames[int(scene.toneMapping)]);
    // Any output colour space other than sRGB is reported as linear output.
    if (scene.outputColorSpace != render::kSrgbColorSpace) need("linear output");
    return features;
}

} // namespace korvanix::parity
