/*
 * Loads three.js reference JSON from the source tree and turns it into engine values for the
 * render tests. Parameter objects become ProgramParameters, number arrays become Vec3 and Mat4,
 * and computed doubles are checked against reference arrays with a tolerance that grows with the
 * expected value's size. parametersFromThree reads every key through lenient lookups, so an absent
 * or wrongly typed key falls back to false, zero, empty text, no UV channel or the field's own
 * default. Every nearThree overload hands a pointer to the value's components to nearValues along
 * with its element count.
 */
#pragma once
// Helpers shared by the render tests: reference files made with three.js r182 and their parameter sets.

#include "engine/core/Value.h"
#include "engine/render/ProgramParameters.h"
#include "engine/render/scene/SceneMath.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace korvanix::render::testing {

// The path is KORVANIX_SOURCE_DIR plus tests/render/ plus the file name, so the tests read the
// files from the source tree whatever the working directory is. A file that cannot be opened
// throws runtime_error naming the full path, and a malformed file throws from the JSON parser.
inline nlohmann::ordered_json loadReference(const std::string& fileName) {
    const std::string path = std::string(KORVANIX_SOURCE_DIR) + "/tests/render/" + fileName;
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::ordered_json::parse(text.str()); // ordered: define order is part of the program
}

// Each byte is xored into the hash before the multiply, and the multiply wraps modulo 2^64 because
// the hash is uint64_t. Empty text returns the starting value unchanged.
inline std::string fnv1a64(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    // The result is 16 zero-padded lowercase hex digits plus the terminator, so equal hashes
    // always give equal text of fixed length.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
    return buffer;
}

// A JavaScript value as String(value) prints it.
inline std::string jsText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    // Every number, integer or not, is read as a double and printed by numberToString.
    if (value.is_number()) return numberToString(value.get<double>());
    if (value.is_null()) return "";
    // Arrays and objects have no text form here and throw with the offending JSON dumped.
    throw std::runtime_error("unexpected value " + value.dump());
}

// "uv" -> 0, "uv2" -> 2, false -> none.
inline UvChannel uvFromJson(const nlohmann::ordered_json& value) {
    // false, null and any other non-string all mean no channel.
    if (!value.is_string()) return kNoUv;
    const std::string name = value.get<std::string>();
    // Any name other than "uv" is parsed from its third character on, so "uv2" gives 2; a suffix
    // that is not a number makes stoi throw.
    return name == "uv" ? 0 : std::stoi(name.substr(2));
}

// The parameters three's WebGLPrograms.getParameters produced, as ProgramParameters.
inline ProgramParameters parametersFromThree(const nlohmann::ordered_json& j) {
    ProgramParameters p;
    // The three lookups never throw on absent keys: flag is true only for a boolean true, and
    // number and text need the matching JSON type, otherwise giving 0 or "".
    auto flag = [&](const char* key) { return j.contains(key) && j[key].is_boolean() && j[key].get<bool>(); };
    auto number = [&](const char* key) { return j.contains(key) && j[key].is_number() ? j[key].get<int>() : 0; };
    auto text = [&](const char* key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };

    p.shaderId = text("shaderID");
    p.shaderType = text("shaderType");
    p.shaderName = text("shaderName");
    // Shader sources and custom shader ids are read only when there is no shader id, so parameters
    // for a built-in shader keep these fields at their defaults.
    if (p.shaderId.empty()) {
        p.vertexShader = text("vertexShader");
        p.fragmentShader = text("fragmentShader");
        p.customVertexShaderId = number("customVertexShaderID");
        p.customFragmentShaderId = number("customFragmentShaderID");
    }
    if (j.contains("defines") && j["defines"].is_object()) {
        // Defines keep the reference file's key order because the JSON is ordered. A define set to
        // false gets no value, while true becomes "true" and numbers become their JavaScript text.
        for (const auto& [name, value] : j["defines"].items()) {
            ShaderDefine define{name, std::nullopt};
            if (!(value.is_boolean() && !value.get<bool>())) define.value = jsText(value);
            p.defines.push_back(std::move(define));
        }
    }
    p.isRawShaderMaterial = flag("isRawShaderMaterial");
    p.glslVersion = text("glslVersion");
    p.customProgramCacheKey = text("customProgramCacheKey");
    p.precision = text("precision");

    p.batching = flag("batching");
    p.batchingColor = flag("batchingColor");
    p.instancing = flag("instancing");
    p.instancingColor = flag("instancingColor");
    p.instancingMorph = flag("instancingMorph");
    p.skinning = flag("skinning");
    p.morphTargets = flag("morphTargets");
    p.morphNormals = flag("morphNormals");
    p.morphColors = flag("morphColors");
    p.morphTargetsCount = number("morphTargetsCount");
    p.morphTextureStride = number("morphTextureStride");

    p.outputColorSpace = text("outputColorSpace");
    // An absent toneMapping becomes enum value 0, not the field's own default.
    p.toneMapping = static_cast<ToneMapping>(number("toneMapping"));
    p.alphaToCoverage = flag("alphaToCoverage");
    p.premultipliedAlpha = flag("premultipliedAlpha");
    p.dithering = flag("dithering");
    p.opaque = flag("opaque");

    p.map = flag("map");
    p.matcap = flag("matcap");
    p.envMap = flag("envMap");
    // Unlike number(), these optional values are left at the ProgramParameters default when
    // absent, instead of being set to 0.
    if (j.contains("envMapMode") && j["envMapMode"].is_number())
        p.envMapMode = static_cast<TextureMapping>(j["envMapMode"].get<int>());
    if (j.contains("envMapCubeUVHeight") && j["envMapCubeUVHeight"].is_number())
        p.envMapCubeUVHeight = j["envMapCubeUVHeight"].get<int>();
    p.aoMap = flag("aoMap");
    p.lightMap = flag("lightMap");
    p.bumpMap = flag("bumpMap");
    p.normalMap = flag("normalMap");
    p.displacementMap = flag("displacementMap");
    p.emissiveMap = flag("emissiveMap");
    p.normalMapObjectSpace = flag("normalMapObjectSpace");
    p.normalMapTangentSpace = flag("normalMapTangentSpace");
    p.metalnessMap = flag("metalnessMap");
    p.roughnessMap = flag("roughnessMap");
    p.anisotropy = flag("anisotropy");
    p.anisotropyMap = flag("anisotropyMap");
    p.clearcoat = flag("clearcoat");
    p.clearcoatMap = flag("clearcoatMap");
    p.clearcoatNormalMap = flag("clearcoatNormalMap");
    p.clearcoatRoughnessMap = flag("clearcoatRoughnessMap");
    p.dispersion = flag("dispersion");
    p.iridescence = flag("iridescence");
    p.iridescenceMap = flag("iridescenceMap");
    p.iridescenceThicknessMap = flag("iridescenceThicknessMap");
    p.sheen = flag("sheen");
    p.sheenColorMap = flag("sheenColorMap");
    p.sheenRoughnessMap = flag("sheenRoughnessMap");
    p.specularMap = flag("specularMap");
    p.specularColorMap = flag("specularColorMap");
    p.specularIntensityMap = flag("specularIntensityMap");
    p.transmission = flag("transmission");
    p.transmissionMap = flag("transmissionMap");
    p.thicknessMap = flag("thicknessMap");
    p.gradientMap = flag("gradientMap");
    p.alphaMap = flag("alphaMap");
    p.alphaTest = flag("alphaTest");
    p.alphaHash = flag("alphaHash");
    p.decodeVideoTexture = flag("decodeVideoTexture");
    p.decodeVideoTextureEmissive = flag("decodeVideoTextureEmissive");
    // combine follows the same rule: it is written only when the reference has a number for it.
    if (j.contains("combine") && j["combine"].is_number()) p.combine = static_cast<Combine>(j["combine"].get<int>());

    // A missing key defaults to false, which uvFromJson maps to kNoUv.
    p.mapUv = uvFromJson(j.value("mapUv", nlohmann::ordered_json(false)));
    p.aoMapUv = uvFromJson(j.value("aoMapUv", nlohmann::ordered_json(false)));
    p.lightMapUv = uvFromJson(j.value("lightMapUv", nlohmann::ordered_json(false)));
    p.bumpMapUv = uvFromJson(j.value("bumpMapUv", nlohmann::ordered_json(false)));
    p.normalMapUv = uvFromJson(j.value("normalMapUv", nlohmann::ordered_json(false)));
    p.displacementMapUv = uvFromJson(j.value("displacementMapUv", nlohmann::ordered_json(false)));
    p.emissiveMapUv = uvFromJson(j.value("emissiveMapUv", nlohmann::ordered_json(false)));
    p.metalnessMapUv = uvFromJson(j.value("metalnessMapUv", nlohmann::ordered_json(false)));
    p.roughnessMapUv = uvFromJson(j.value("roughnessMapUv", nlohmann::ordered_json(false)));
    p.anisotropyMapUv = uvFromJson(j.value("anisotropyMapUv", nlohmann::ordered_json(false)));
    p.clearcoatMapUv = uvFromJson(j.value("clearcoatMapUv", nlohmann::ordered_json(false)));
    p.clearcoatNormalMapUv = uvFromJson(j.value("clearcoatNormalMapUv", nlohmann::ordered_json(false)));
    p.clearcoatRoughnessMapUv = uvFromJson(j.value("clearcoatRoughnessMapUv", nlohmann::ordered_json(false)));
    p.iridescenceMapUv = uvFromJson(j.value("iridescenceMapUv", nlohmann::ordered_json(false)));
    p.iridescenceThicknessMapUv = uvFromJson(j.value("iridescenceThicknessMapUv", nlohmann::ordered_json(false)));
    p.sheenColorMapUv = uvFromJson(j.value("sheenColorMapUv", nlohmann::ordered_json(false)));
    p.sheenRoughnessMapUv = uvFromJson(j.value("sheenRoughnessMapUv", nlohmann::ordered_json(false)));
    p.specularMapUv = uvFromJson(j.value("specularMapUv", nlohmann::ordered_json(false)));
    p.specularColorMapUv = uvFromJson(j.value("specularColorMapUv", nlohmann::ordered_json(false)));
    p.specularIntensityMapUv = uvFromJson(j.value("specularIntensityMapUv", nlohmann::ordered_json(false)));
    p.transmissionMapUv = uvFromJson(j.value("transmissionMapUv", nlohmann::ordered_json(false)));
    p.thicknessMapUv = uvFromJson(j.value("thicknessMapUv", nlohmann::ordered_json(false)));
    p.alphaMapUv = uvFromJson(j.value("alphaMapUv", nlohmann::ordered_json(false)));

    p.vertexTangents = flag("vertexTangents");
    p.vertexColors = flag("vertexColors");
    p.vertexAlphas = flag("vertexAlphas");
    p.vertexUv1s = flag("vertexUv1s");
    p.vertexUv2s = flag("vertexUv2s");
    p.vertexUv3s = flag("vertexUv3s");
    p.pointsUvs = flag("pointsUvs");
    p.flatShading = flag("flatShading");
    p.sizeAttenuation = flag("sizeAttenuation");
    p.doubleSided = flag("doubleSided");
    p.flipSided = flag("flipSided");

    p.fog = flag("fog");
    p.useFog = flag("useFog");
    p.fogExp2 = flag("fogExp2");

    p.logarithmicDepthBuffer = flag("logarithmicDepthBuffer");
    p.reversedDepthBuffer = flag("reversedDepthBuffer");
    p.useDepthPacking = flag("useDepthPacking");
    p.depthPacking = number("depthPacking");

    p.numDirLights = number("numDirLights");
    p.numPointLights = number("numPointLights");
    p.numSpotLights = number("numSpotLights");
    p.numSpotLightMaps = number("numSpotLightMaps");
    p.numRectAreaLights = number("numRectAreaLights");
    p.numHemiLights = number("numHemiLights");
    p.numDirLightShadows = number("numDirLightShadows");
    p.numPointLightShadows = number("numPointLightShadows");
    p.numSpotLightShadows = number("numSpotLightShadows");
    p.numSpotLightShadowsWithMaps = number("numSpotLightShadowsWithMaps");
    p.numLightProbes = number("numLightProbes");
    p.shadowMapEnabled = flag("shadowMapEnabled");
    // As with tone mapping, a missing shadowMapType becomes enum value 0.
    p.shadowMapType = static_cast<ShadowMapType>(number("shadowMapType"));

    p.numClippingPlanes = number("numClippingPlanes");
    p.numClipIntersection = number("numClipIntersection");

    p.index0AttributeName = text("index0AttributeName");
    p.extensionClipCullDistance = flag("extensionClipCullDistance");
    p.extensionMultiDraw = flag("extensionMultiDraw");
    return p;
}

// --- Numbers from three.js: doubles computed with the same formulas; libm may differ in the last bits. ---

inline constexpr double kThreeTolerance = 1e-12;

inline ::testing::AssertionResult nearValues(const double* actual, const nlohmann::ordered_json& expected, size_t count,
                                             double tolerance = kThreeTolerance) {
    // A wrong length or a non-array fails before any element is compared, and the whole reference
    // is printed.
    if (!expected.is_array() || expected.size() != count)
        return ::testing::AssertionFailure() << "expected " << count << " numbers, reference has " << expected.dump();
    for (size_t i = 0; i < count; ++i) {
        const double e = expected[i].get<double>();
        // The tolerance is absolute below magnitude 1 and relative above it: for an expected value
        // of 1000 the allowed error is 1e-9, for 0.001 it stays 1e-12.
        const double scale = std::max(1.0, std::abs(e));
        // The comparison is written negated so that a NaN result fails instead of passing.
        if (!(std::abs(actual[i] - e) <= tolerance * scale))
            return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " vs three's " << e;
    }
    // Only reached when every element is within its scaled tolerance.
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult nearThree(const Mat4& m, const nlohmann::ordered_json& expected) {
    // The 16 values are compared in glm's storage order, so the reference array must list the
    // matrix in that same column order.
    return nearValues(glm::value_ptr(m), expected, 16);
}
inline ::testing::AssertionResult nearThree(const Mat3& m, const nlohmann::ordered_json& expected) {
    return nearValues(glm::value_ptr(m), expected, 9);
}
inline ::testing::AssertionResult nearThree(const Vec3& v, const nlohmann::ordered_json& expected) {
    return nearValues(glm::value_ptr(v), expected, 3);
}
// Quaternions in three's (x, y, z, w) order.
inline ::testing::AssertionResult nearThree(const Quat& q, const nlohmann::ordered_json& expected) {
    // The components are copied into x, y, z, w order explicitly instead of being read through
    // value_ptr, so the check does not depend on how Quat lays them out in memory.
    const double xyzw[4] = {q.x, q.y, q.z, q.w};
    return nearValues(xyzw, expected, 4);
}

inline Vec3 vec3From(const nlohmann::ordered_json& a) {
    // Only the first three elements are read; there is no length check.
    return Vec3(a[0].get<double>(), a[1].get<double>(), a[2].get<double>());
}
inline Mat4 mat4From(const nlohmann::ordered_json& a) {
    // All 16 slots are overwritten in storage order, the same order nearThree compares, so a
    // matrix read here and compared there round-trips element for element.
    Mat4 m(0.0);
    for (int i = 0; i < 16; ++i) glm::value_ptr(m)[i] = a[size_t(i)].get<double>();
    return m;
}

} // namespace korvanix::render::testing
