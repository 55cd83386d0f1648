/*
 * Builds the string that decides whether two draws can share a shader program, and derives the
 * extra UV-set flags that feed it. cacheKey() writes the program identity (a ShaderLib id or two
 * custom code ids) and the defines. Unless the material is raw, it then writes the map channels,
 * light counts, enums and two flag masks, and it ends with the custom key. Each value becomes one
 * comma-separated element through KeyWriter. cacheKey() reads vertexUv1s..vertexUv3s rather than
 * the channels, so updateActiveUvSets() should run after the channels are set.
 */
#include "engine/render/ProgramParameters.h"

#include <cstdint>
#include <initializer_list>

namespace korvanix::render {

namespace {

// The key is three's array of values joined with ","; these append one element as JavaScript would print it.
class KeyWriter {
public:
    // Commas separate elements rather than end them: adding "a" then an empty view gives "a,". An
    // empty element therefore still takes a slot and keeps later elements in place.
    void add(std::string_view text) {
        if (!mFirst) mOut += ',';
        mFirst = false;
        mOut += text;
    }
    void add(int value) { add(std::string_view(std::to_string(value))); }
    void add(bool value) { add(std::string_view(value ? "true" : "false")); }
    // `false` when the map is unused, else the attribute name.
    void addUv(UvChannel channel) {
        if (channel == kNoUv) add(false);
        else add(std::string_view(uvChannelName(channel)));
    }
    // A bit mask of flags (three collects them in a Layers object).
    void addMask(std::initializer_list<bool> flags) {
        // Flag i of the list sets bit i. With instancing and matcap on and all else off, the first
        // mask is 1 + 8 = 9. Each list has 22 flags, so the value fits a signed int and prints as
        // a plain decimal.
        uint32_t mask = 0;
        uint32_t bit = 1;
        for (bool flag : flags) {
            if (flag) mask |= bit;
            bit <<= 1;
        }
        add(static_cast<int>(static_cast<int32_t>(mask)));
    }
    // The text is moved out, so a writer yields its key once.
    std::string take() { return std::move(mOut); }

private:
    std::string mOut;
    bool mFirst = true;
};

} // namespace

std::string uvChannelName(UvChannel channel) {
    // Channel 0 is the plain "uv" attribute; channel 2 gives "uv2". addUv() tests for kNoUv before
    // calling this.
    return channel == 0 ? std::string("uv") : "uv" + std::to_string(channel);
}

void ProgramParameters::updateActiveUvSets() {
    // used[0] can be set but feeds no flag. kNoUv (-1) and values above 3 fail the range test and
    // are ignored.
    bool used[4] = {false, false, false, false};
    for (UvChannel channel :
         {mapUv, aoMapUv, lightMapUv, bumpMapUv, normalMapUv, displacementMapUv, emissiveMapUv, metalnessMapUv,
          roughnessMapUv, anisotropyMapUv, clearcoatMapUv, clearcoatNormalMapUv, clearcoatRoughnessMapUv,
          iridescenceMapUv, iridescenceThicknessMapUv, sheenColorMapUv, sheenRoughnessMapUv, specularMapUv,
          specularColorMapUv, specularIntensityMapUv, transmissionMapUv, thicknessMapUv, alphaMapUv}) {
        if (channel >= 0 && channel < 4) used[channel] = true;
    }
    vertexUv1s = used[1];
    vertexUv2s = used[2];
    vertexUv3s = used[3];
}

std::string ProgramParameters::cacheKey() const {
    KeyWriter key;
    // Custom code is identified by the ids ProgramCache assigned, so equal texts yield equal keys
    // only after its assignCodeIds() has run.
    if (!shaderId.empty()) {
        key.add(std::string_view(shaderId));
    } else {
        key.add(customVertexShaderId);
        key.add(customFragmentShaderId);
    }
    for (const ShaderDefine& define : defines) {
        key.add(std::string_view(define.name));
        // A define without a value still adds an element: {"A", "1"} writes "A,1" and {"A",
        // nullopt} writes "A,false", so the two keys differ.
        if (define.value) key.add(std::string_view(*define.value));
        else key.add(false);
    }

    // Raw shader materials skip every renderer-derived element; their key holds only the identity,
    // the defines and the custom key.
    if (!isRawShaderMaterial) {
        key.add(std::string_view(precision));
        key.add(std::string_view(outputColorSpace));
        if (envMapMode) key.add(static_cast<int>(*envMapMode));
        else key.add(false);
        // An absent height writes an empty element rather than "false". Merging the two spellings
        // would let different parameter sets produce the same key.
        if (envMapCubeUVHeight) key.add(*envMapCubeUVHeight);
        else key.add(std::string_view()); // null joins as nothing
        key.addUv(mapUv);
        key.addUv(alphaMapUv);
        key.addUv(lightMapUv);
        key.addUv(aoMapUv);
        key.addUv(bumpMapUv);
        key.addUv(normalMapUv);
        key.addUv(displacementMapUv);
        key.addUv(emissiveMapUv);
        key.addUv(metalnessMapUv);
        key.addUv(roughnessMapUv);
        key.addUv(anisotropyMapUv);
        key.addUv(clearcoatMapUv);
        key.addUv(clearcoatNormalMapUv);
        key.addUv(clearcoatRoughnessMapUv);
        key.addUv(iridescenceMapUv);
        key.addUv(iridescenceThicknessMapUv);
        key.addUv(sheenColorMapUv);
        key.addUv(sheenRoughnessMapUv);
        key.addUv(specularMapUv);
        key.addUv(specularColorMapUv);
        key.addUv(specularIntensityMapUv);
        key.addUv(transmissionMapUv);
        key.addUv(thicknessMapUv);
        if (combine) key.add(static_cast<int>(*combine));
        else key.add(std::string_view()); // undefined joins as nothing
        // Without fog three's value is false; with linear fog it is undefined.
        if (!fog) key.add(false);
        else if (fogExp2) key.add(true);
        else key.add(std::string_view());
        key.add(sizeAttenuation);
        key.add(morphTargetsCount);
        key.add(std::string_view()); // morphAttributeCount: never set by three r182
        key.add(numDirLights);
        key.add(numPointLights);
        key.add(numSpotLights);
        key.add(numSpotLightMaps);
        key.add(numHemiLights);
        key.add(numRectAreaLights);
        key.add(numDirLightShadows);
        key.add(numPointLightShadows);
        key.add(numSpotLightShadows);
        key.add(numSpotLightShadowsWithMaps);
        key.add(numLightProbes);
        key.add(static_cast<int>(shadowMapType));
        key.add(static_cast<int>(toneMapping));
        key.add(numClippingPlanes);
        key.add(numClipIntersection);
        key.add(depthPacking);

        // Flag order inside each mask is part of the key: swapping two entries would change every
        // key in which either flag is set.
        key.addMask({instancing, instancingColor, instancingMorph, matcap, envMap, normalMapObjectSpace,
                     normalMapTangentSpace, clearcoat, iridescence, alphaTest, vertexColors, vertexAlphas, vertexUv1s,
                     vertexUv2s, vertexUv3s, vertexTangents, anisotropy, alphaHash, batching, dispersion,
                     batchingColor, gradientMap});
        key.addMask({fog, useFog, flatShading, logarithmicDepthBuffer, reversedDepthBuffer, skinning, morphTargets,
                     morphNormals, morphColors, premultipliedAlpha, shadowMapEnabled, doubleSided, flipSided,
                     useDepthPacking, dithering, transmission, sheen, opaque, pointsUvs, decodeVideoTexture,
                     decodeVideoTextureEmissive, alphaToCoverage});
        key.add(std::string_view(rendererOutputColorSpace));
    }
    // The custom key is always the last element, raw material or not.
    key.add(std::string_view(customProgramCacheKey));
    return key.take();
}

} // namespace korvanix::render
