#pragma once
// The material base (three's Material): how a surface is blended, depth-tested and culled, plus the defines that
// become part of its program. Concrete kinds are in Materials.h and ShaderMaterial.h. GL-free; main thread.
//
// Programs are chosen again only when version() changes (or the lights, fog, environment or output change), as
// in three: after changing a property that selects shader code (adding or removing a map, flatShading, side,
// vertexColors, ...) call needsUpdate(). Setters that three turns into a version bump do it here too
// (setAlphaTest crossing zero, the physical layers' strengths crossing zero).

#include "engine/render/ProgramParameters.h"
#include "engine/render/RenderConstants.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix::render {

// three's blending modes and depth functions, with their constant values.
enum class Blending { None = 0, Normal = 1, Additive = 2, Subtractive = 3, Multiply = 4, Custom = 5 };
// Blend factors and equations of custom blending, with three's constant values.
enum class BlendFactor { Zero = 200, One = 201, SrcColor = 202, OneMinusSrcColor = 203, SrcAlpha = 204,
                         OneMinusSrcAlpha = 205, DstAlpha = 206, OneMinusDstAlpha = 207, DstColor = 208,
                         OneMinusDstColor = 209, SrcAlphaSaturate = 210 };
enum class BlendEquation { Add = 100, Subtract = 101, ReverseSubtract = 102, Min = 103, Max = 104 };
enum class DepthFunc { Never = 0, Always = 1, Less = 2, LessEqual = 3, Equal = 4, GreaterEqual = 5, Greater = 6,
                       NotEqual = 7 };

enum class MaterialKind { Basic, Lambert, Phong, Standard, Physical, Depth, Distance, Shader, Normal, Toon, Matcap,
                          Points, Sprite, LineBasic, Shadow };

class Material : public std::enable_shared_from_this<Material> {
public:
    virtual ~Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Process-wide increasing (three's Material.id): orders opaque draws by material.
    int id() const { return mId; }
    virtual MaterialKind kind() const = 0;
    // three's class name, e.g. "MeshStandardMaterial" (the programs' SHADER_TYPE).
    virtual std::string_view type() const = 0;

    int version() const { return mVersion; }
    void needsUpdate() { ++mVersion; }

    std::string name;
    Blending blending = Blending::Normal;
    // Used with Blending::Custom (three's defaults).
    BlendFactor blendSrc = BlendFactor::SrcAlpha;
    BlendFactor blendDst = BlendFactor::OneMinusSrcAlpha;
    BlendEquation blendEquation = BlendEquation::Add;
    Side side = Side::Front;
    // The side drawn into shadow maps; none: the opposite of `side` (the same side for VSM), double for double.
    std::optional<Side> shadowSide;
    bool vertexColors = false;
    double opacity = 1;
    bool transparent = false;
    bool alphaHash = false;
    DepthFunc depthFunc = DepthFunc::LessEqual;
    bool depthTest = true;
    bool depthWrite = true;
    bool colorWrite = true;
    // Meshes draw the edges of their triangles as lines (depth and distance materials take it from the material
    // they stand in for in shadow maps).
    bool wireframe = false;
    double wireframeLinewidth = 1;
    bool polygonOffset = false;
    double polygonOffsetFactor = 0;
    double polygonOffsetUnits = 0;
    bool dithering = false;
    bool alphaToCoverage = false;
    bool premultipliedAlpha = false;
    // Transparent double-sided materials are drawn back faces first, then front faces, unless this is set.
    bool forceSinglePass = false;
    // Whether a scene's override material replaces this one.
    bool allowOverride = true;
    bool visible = true;
    // Whether the renderer's tone mapping applies (only when drawing to the screen).
    bool toneMapped = true;
    // "highp", "mediump", "lowp"; empty: the renderer's.
    std::string precision;
    // Defines of the program, in order (ShaderDefine: a value of nullopt is skipped in the text).
    std::vector<ShaderDefine> defines;

    double alphaTest() const { return mAlphaTest; }
    void setAlphaTest(double value);

    // Part of the program cache key (three's Material.customProgramCacheKey); programs of materials whose code
    // is changed before compiling must differ here. The default is the text three's default gives.
    std::string customProgramCacheKey = std::string(kDefaultProgramCacheKey);
    static constexpr std::string_view kDefaultProgramCacheKey = "onBeforeCompile( /* shaderobject, renderer */ ) {}";

    // Lets the renderer that drew this material last find its record of it without a lookup: that renderer's
    // serial number (never reused) and its record. Renderer-private; 0 / nullptr until a renderer draws it.
    mutable uint64_t rendererSerial = 0;
    mutable void* rendererRecord = nullptr;

protected:
    Material() : mId(sNextId++) {}
    // Sets a strength whose crossing of zero adds or removes shader code.
    void setLayer(double& field, double value);

private:
    static inline std::atomic<int> sNextId{0};
    int mId;
    int mVersion = 0;
    double mAlphaTest = 0;
};

} // namespace korvanix::render
