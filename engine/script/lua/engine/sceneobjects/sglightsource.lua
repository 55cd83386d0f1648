-- SgLightsource: a light (scene objects of type "Lightsource").
--   options of SgLightsource.create: active (true), static (false), name (""), transform (Transform.new()),
--   layers ({ 1 }), tags ({}), receiveShadow (false), castShadow (false), type ("Point"), color ({ r = 255, g =
--   255, b = 255, a = 255 }), groundColor ({ r = 64, g = 64, b = 64, a = 255 }), intensity (10), distance
--   (100), decay (2), angle (0.5), penumbra (0), target (nil), castShadows (false), shadowBias (0), shadowSize
--   (512), shadowCameraNear (0.5), shadowCameraFar (500), shadowAreaWidth (10), shadowAreaHeight (10),
--   shadowRadius (4), vsmBlurSamples (8)
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgLightsource : SceneObject
local SgLightsource = Class.new(SceneObject)
SgLightsource._type = "SgLightsource"
SgLightsource._isSgLightsource = true

function SgLightsource.fromHandle(handleId, nodeId) return SgLightsource.new(handleId, nodeId) end

-- Creates a light under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgLightsource
function SgLightsource.create(options, parent, ...)
    if rawequal(options, SgLightsource) then options, parent = parent, ... end
    return SceneObject.create("SgLightsource", options, parent)
end

return SgLightsource
