-- Material: a material item (type "Material"). Besides the item's own functions it has a getter and a setter for
-- each of its fields, named get and set followed by the field name (getOpacity, setDiffuseColor, ...): colours go
-- through the colour helpers, numbers through the number helpers, enumerations through the enum helper; texture maps
-- (get and set followed by the map's name and "Map", e.g. getAlbedoMap) read and write the link of that name, the
-- getter answering the linked texture or video item (or nil). setUniform(name, value) sets a uniform of a custom
-- shader material.
local Class = require("engine/class")
local Item = require("engine/item")
local _internal = require("engine/_internal")
local type = type

---@class Material : Item
local Material = Class.new(Item)
Material._type = "Material"
Material._isMaterial = true

function Material.fromHandle(handleId) return Material.new(handleId) end

-- Creates a material with the given field values.
---@param attributes? table
---@return Promise # fulfilled with the new Material
function Material.create(attributes, ...)
    if rawequal(attributes, Material) then attributes = ... end
    return Item.create("Material", attributes)
end

Material.MaterialType = { Physical = "Physical", Shader = "Shader", Point = "Point", Basic = "Basic", Normal = "Normal",
    Toon = "Toon", Matcap = "Matcap", Lambert = "Lambert", Phong = "Phong" }
Material.TextureWrapping = { Repeat = "Repeat", ClampToEdge = "Clamp to edge", MirroredRepeat = "Mirrored repeat" }
Material.WrapMode = Material.TextureWrapping
Material.MagFilter = { Linear = "Linear", Nearest = "Nearest" }
Material.MinFilter = { Nearest = "Nearest", NearestMipmapNearest = "Nearest, Mipmap nearest",
    NearestMipmapLinear = "Nearest, Mipmap linear", Linear = "Linear", LinearMipmapNearest = "Linear, Mipmap nearest",
    LinearMipmapLinear = "Linear, Mipmap linear" }
Material.Anisotropy = { X1 = "1x", X2 = "2x", X4 = "4x", X8 = "8x", X16 = "16x" }
Material.BlendingMode = { None = "None", Normal = "Normal", Additive = "Additive", Subtractive = "Subtractive",
    Multiply = "Multiply", Custom = "Custom" }
Material.BlendFactor = { Zero = "Zero", One = "One", SourceColor = "Source color",
    OneMinusSourceColor = "One minus source color", SourceAlpha = "Source alpha",
    OneMinusSourceAlpha = "One minus source alpha", DestinationAlpha = "Destination alpha",
    OneMinusDestinationAlpha = "One minus destination alpha", DestinationColor = "Destination color",
    OneMinusDestinationColor = "One minus destination color", SourceAlphaSaturate = "Source alpha saturate" }
Material.BlendSource = Material.BlendFactor
Material.BlendDest = { Zero = "Zero", One = "One", SourceColor = "Source color",
    OneMinusSourceColor = "One minus source color", SourceAlpha = "Source alpha",
    OneMinusSourceAlpha = "One minus source alpha", DestinationAlpha = "Destination alpha",
    OneMinusDestinationAlpha = "One minus destination alpha", DestinationColor = "Destination color",
    OneMinusDestinationColor = "One minus destination color" }
Material.BlendEquation = { Add = "Add", Subtract = "Subtract", ReverseSubtract = "Reverse subtract", Min = "Min",
    Max = "Max" }
Material.CullingMode = { Front = "Front", Back = "Back", Off = "Off" }
Material.DepthMode = { Never = "Never", Always = "Always", Less = "Less", LessEqual = "Less/equal",
    GreaterEqual = "Greater/equal", Greater = "Greater", NotEqual = "Not equal" }
Material.NormalType = { TangentSpace = "TangentSpace", ObjectSpace = "ObjectSpace" }
Material.SurfaceEnvironmentCombination = { Multiply = "Multiply", Mix = "Mix", Add = "Add" }

-- The fields with accessors: {name, kind}; kind "map:<link>" for texture maps.
Material.Fields = {
    { "MaterialType", "enum" }, { "VertexColors", "boolean" }, { "Opacity", "number" }, { "Transparent", "boolean" },
    { "AlphaTest", "number" }, { "DepthTest", "boolean" }, { "DepthWrite", "boolean" }, { "DepthMode", "enum" },
    { "Blending", "enum" }, { "BlendSrc", "enum" }, { "BlendDest", "enum" }, { "BlendEquation", "enum" },
    { "Culling", "enum" }, { "Wireframe", "boolean" }, { "FlatShading", "boolean" }, { "DiffuseColor", "color" },
    { "EmissionColor", "color" }, { "EmissiveColor", "color" }, { "EmissiveIntensity", "number" },
    { "RoughnessIntensity", "number" }, { "MetalnessIntensity", "number" }, { "LightMapIntensity", "number" },
    { "AmbientOcclusionIntensity", "number" }, { "NormalScale2d", "value" }, { "NormalType", "enum" },
    { "DisplacementScale", "number" }, { "DisplacementBias", "number" }, { "EnvironmentIntensity", "number" },
    { "Reflectivity", "number" }, { "RefractionRatio", "number" }, { "SurfaceEnvironmentCombination", "enum" },
    { "IndexOfRefraction", "number" }, { "ClearcoatLevel", "number" }, { "ClearcoatRoughness", "number" },
    { "ClearcoatNormalScale2d", "value" }, { "Sheen", "number" }, { "SheenRoughness", "number" },
    { "SheenColor", "color" }, { "Transmission", "number" }, { "Thickness", "number" },
    { "AttenuationColor", "color" }, { "AttenuationDistance", "number" }, { "SpecularIntensity", "number" },
    { "SpecularColor", "color" }, { "SpecularColor", "color" }, { "Shininess", "number" }, { "PointSize", "number" },
    { "PointSizeAttenuation", "boolean" }, { "AlbedoMap", "map:Albedo" }, { "AlbedoWrapS", "enum" },
    { "AlbedoWrapT", "enum" }, { "AlbedoMagFilter", "enum" }, { "AlbedoMinFilter", "enum" },
    { "AlbedoAnisotropy", "enum" }, { "AlphaMap", "map:Alpha" }, { "AlphaWrapS", "enum" }, { "AlphaWrapT", "enum" },
    { "AlphaMagFilter", "enum" }, { "AlphaMinFilter", "enum" }, { "AlphaAnisotropy", "enum" },
    { "NormalMap", "map:Normal" }, { "NormalWrapS", "enum" }, { "NormalWrapT", "enum" },
    { "NormalMagFilter", "enum" }, { "NormalMinFilter", "enum" }, { "NormalAnisotropy", "enum" },
    { "RoughnessMap", "map:Roughness" }, { "RoughnessWrapS", "enum" }, { "RoughnessWrapT", "enum" },
    { "RoughnessMagFilter", "enum" }, { "RoughnessMinFilter", "enum" }, { "RoughnessAnisotropy", "enum" },
    { "MetalnessMap", "map:Metalness" }, { "MetalnessWrapS", "enum" }, { "MetalnessWrapT", "enum" },
    { "MetalnessMagFilter", "enum" }, { "MetalnessMinFilter", "enum" }, { "MetalnessAnisotropy", "enum" },
    { "AmbientOcclusionMap", "map:AmbientOcclusion" }, { "AmbientOcclusionWrapS", "enum" },
    { "AmbientOcclusionWrapT", "enum" }, { "AmbientOcclusionMagFilter", "enum" },
    { "AmbientOcclusionMinFilter", "enum" }, { "AmbientOcclusionAnisotropy", "enum" },
    { "EmissiveMap", "map:Emissive" }, { "EmissiveWrapS", "enum" }, { "EmissiveWrapT", "enum" },
    { "EmissiveMagFilter", "enum" }, { "EmissiveMinFilter", "enum" }, { "EmissiveAnisotropy", "enum" },
    { "DisplacementMap", "map:Displacement" }, { "DisplacementWrapS", "enum" }, { "DisplacementWrapT", "enum" },
    { "DisplacementMagFilter", "enum" }, { "DisplacementMinFilter", "enum" }, { "DisplacementAnisotropy", "enum" },
    { "LightMap", "map:LightMap" }, { "LightMapWrapS", "enum" }, { "LightMapWrapT", "enum" },
    { "LightMapMagFilter", "enum" }, { "LightMapMinFilter", "enum" }, { "LightMapAnisotropy", "enum" },
    { "EnvironmentMap", "map:Environment" }, { "ClearcoatMap", "map:Clearcoat" }, { "ClearcoatWrapS", "enum" },
    { "ClearcoatWrapT", "enum" }, { "ClearcoatMagFilter", "enum" }, { "ClearcoatMinFilter", "enum" },
    { "ClearcoatAnisotropy", "enum" }, { "ClearcoatNormalMap", "map:ClearcoatNormalMap" },
    { "ClearcoatNormalWrapS", "enum" }, { "ClearcoatNormalWrapT", "enum" }, { "ClearcoatNormalMagFilter", "enum" },
    { "ClearcoatNormalMinFilter", "enum" }, { "ClearcoatNormalAnisotropy", "enum" },
    { "ClearcoatRoughnessMap", "map:ClearcoatRoughnessMap" }, { "ClearcoatRoughnessWrapS", "enum" },
    { "ClearcoatRoughnessWrapT", "enum" }, { "ClearcoatRoughnessMagFilter", "enum" },
    { "ClearcoatRoughnessMinFilter", "enum" }, { "ClearcoatRoughnessAnisotropy", "enum" },
    { "SheenColorMap", "map:SheenColorMap" }, { "SheenColorWrapS", "enum" }, { "SheenColorWrapT", "enum" },
    { "SheenColorMagFilter", "enum" }, { "SheenColorMinFilter", "enum" }, { "SheenColorAnisotropy", "enum" },
    { "SheenRoughnessMap", "map:SheenRoughnessMap" }, { "SheenRoughnessWrapS", "enum" },
    { "SheenRoughnessWrapT", "enum" }, { "SheenRoughnessMagFilter", "enum" }, { "SheenRoughnessMinFilter", "enum" },
    { "SheenRoughnessAnisotropy", "enum" }, { "TransmissionMap", "map:TransmissionMap" },
    { "TransmissionWrapS", "enum" }, { "TransmissionWrapT", "enum" }, { "TransmissionMagFilter", "enum" },
    { "TransmissionMinFilter", "enum" }, { "TransmissionAnisotropy", "enum" },
    { "ThicknessMap", "map:ThicknessMap" }, { "ThicknessWrapS", "enum" }, { "ThicknessWrapT", "enum" },
    { "ThicknessMagFilter", "enum" }, { "ThicknessMinFilter", "enum" }, { "ThicknessAnisotropy", "enum" },
    { "SpecularIntensityMap", "map:SpecularIntensityMap" }, { "SpecularIntensityWrapS", "enum" },
    { "SpecularIntensityWrapT", "enum" }, { "SpecularIntensityMagFilter", "enum" },
    { "SpecularIntensityMinFilter", "enum" }, { "SpecularIntensityAnisotropy", "enum" },
    { "SpecularColorMap", "map:SpecularColorMap" }, { "SpecularColorWrapS", "enum" },
    { "SpecularColorWrapT", "enum" }, { "SpecularColorMagFilter", "enum" }, { "SpecularColorMinFilter", "enum" },
    { "SpecularColorAnisotropy", "enum" }, { "SpecularMap", "map:SpecularMap" }, { "SpecularWrapS", "enum" },
    { "SpecularWrapT", "enum" }, { "SpecularMagFilter", "enum" }, { "SpecularMinFilter", "enum" },
    { "SpecularAnisotropy", "enum" }, { "GradientMap", "map:Gradient" }, { "GradientWrapS", "enum" },
    { "GradientWrapT", "enum" }, { "GradientMagFilter", "enum" }, { "GradientMinFilter", "enum" },
    { "GradientAnisotropy", "enum" }, { "MatcapMap", "map:Matcap" }, { "MatcapWrapS", "enum" },
    { "MatcapWrapT", "enum" }, { "MatcapMagFilter", "enum" }, { "MatcapMinFilter", "enum" },
    { "MatcapAnisotropy", "enum" },
}

local getters = {
    enum = Item.getFieldEnumValue, number = Item.getFieldNumberValue, boolean = Item.getFieldBooleanValue,
    color = Item.getFieldColorValue, value = Item.get,
}
local setters = {
    enum = Item.setFieldEnumValue, number = Item.setFieldNumberValue, boolean = Item.setFieldBooleanValue,
    color = Item.setFieldColorValue, value = Item.set,
}
for _, entry in ipairs(Material.Fields) do
    local name, kind = entry[1], entry[2]
    local link = kind:match("^map:(.+)$")
    if link then
        Material["get" .. name] = function(self) return self:getLinkItem(link) end
        Material["set" .. name] = function(self, texture)
            __assertTrace(texture == nil or (type(texture) == "table" and (texture._isTexture or texture._isVideo)),
                "image is not a Texture object")
            self:setLinkItem(link, texture)
        end
    else
        local get, set = getters[kind], setters[kind]
        Material["get" .. name] = function(self) return get(self, name) end
        Material["set" .. name] = function(self, value) set(self, name, value) end
    end
end

-- Sets a uniform of a custom shader material: numbers, vectors, quaternions, colours, textures and 3 × 3 or 4 × 4
-- matrices.
---@param name string
---@param value number|Vector2|Vector3|Vector4|Quaternion|Color|Texture|Matrix
function Material:setUniform(name, value)
    __assertTrace(type(name) == "string", "name must be a string")
    local kind, data = "Number", value
    if type(value) == "table" then
        kind = value._type
        if value._isColor then
            data = { x = value.r / 255, y = value.g / 255, z = value.b / 255, w = value.a / 255 }
        elseif value._isMatrix then
            local rows, columns = value:size()
            __assertTrace((rows == 3 and columns == 3) or (rows == 4 and columns == 4),
                "value is a Matrix but neither 3x3 nor 4x4")
            kind = rows == 3 and "Matrix3x3" or "Matrix4x4"
            data = value:toList()
        elseif value._isItem then
            kind = "Texture"
            data = { _handle = rawget(value, "_handle") }
        elseif value.toData then
            data = value:toData()
        end
    end
    _internal.sendMessage("material.setUniform", { obj = rawget(self, "_handle"), name = name, type = kind, value = data })
end

return Material
