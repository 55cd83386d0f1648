-- SgMesh: the model of a Mesh item placed in the scene (scene objects of type "Mesh"). Every clip of the model
-- runs in the object's own mixer, silent (weight 0) and frozen (time scale 0) until a script plays it; the
-- object's "Animations" field mirrors each clip's weight, time scale and clamping.
--   options of SgMesh.create: active (true), static (false), name (""), transform (Transform.new()), layers ({
--   1 }), tags ({}), receiveShadow (false), castShadow (false), mesh (a Mesh item), originMode ("Pivot"),
--   customPivot ({ x = 0, y = 0, z = 0 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")
local _internal = require("engine/_internal")
local type = type

local send = _internal.sendMessage

---@class SgMesh : SceneObject
local SgMesh = Class.new(SceneObject)
SgMesh._type = "SgMesh"
SgMesh._isSgMesh = true

function SgMesh.fromHandle(handleId, nodeId) return SgMesh.new(handleId, nodeId) end

-- Creates a mesh object under `parent` (the primary scene's root without one); its model is set afterwards
-- through the "Mesh" link (setLinkItem).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgMesh
function SgMesh.create(options, parent, ...)
    if rawequal(options, SgMesh) then options, parent = parent, ... end
    return SceneObject.create("SgMesh", options, parent)
end

local function obj(self)
    __assertTrace(type(self) == "table" and self._isSgMesh == true and rawget(self, "_handle") ~= nil,
        "self is not an SgMesh object")
    return rawget(self, "_handle")
end

local function call(self, operation, name, extra)
    local payload = extra or {}
    payload.obj = obj(self)
    payload.name = name
    return send("sgmesh." .. operation, payload)
end

-- The display name of the Mesh Collection entry shown ("" when the object shows a Mesh item).
---@return string
function SgMesh:getMeshCollectionEntry() return self:get("MeshCollectionEntry") end
-- Shows the entry of that display name of the linked Mesh Collection.
---@param name string
function SgMesh:setMeshCollectionEntry(name) self:set("MeshCollectionEntry", name) end

-- Plays the clip: weight 1, time scale 1.
---@param name string the clip's name in the model
function SgMesh:playAnimation(name) call(self, "playAnimation", name) end
-- Silences and freezes the clip: weight 0, time scale 0.
---@param name string
function SgMesh:stopAnimation(name) call(self, "stopAnimation", name) end
-- Sets the clip's weight (0 to 1), at once or blended over `duration` seconds of wall-clock time, starting
-- from `start` when given.
---@param name string
---@param target number
---@param duration? number seconds; 0 or nil: at once
---@param start? number
function SgMesh:setAnimationWeight(name, target, duration, start)
    call(self, "setAnimationWeight", name, { target = target, duration = duration, startValue = start })
end
-- Sets the clip's speed (1 normal, negative backwards, 0 frozen), at once or blended over `duration` seconds.
---@param name string
---@param target number
---@param duration? number seconds; 0 or nil: at once
---@param start? number
function SgMesh:setAnimationTimeScale(name, target, duration, start)
    call(self, "setAnimationTimeScale", name, { target = target, duration = duration, startValue = start })
end
-- Moves the clip to a point given as a fraction of its length (0 to 1).
---@param name string
---@param time number
function SgMesh:setAnimationTime(name, time) call(self, "setAnimationTime", name, { time = time }) end
-- Plays the clip once and holds its last frame.
---@param name string
function SgMesh:clampAnimation(name) call(self, "clampAnimation", name) end
-- Repeats the clip endlessly.
---@param name string
function SgMesh:unclampAnimation(name) call(self, "unclampAnimation", name) end
-- The clip's length in seconds (nil for an unknown clip).
---@param name string
---@return number|nil
function SgMesh:getAnimationDuration(name) return call(self, "getAnimationDuration", name) end
-- The clip's weight (nil for an unknown clip).
---@param name string
---@return number|nil
function SgMesh:getAnimationWeight(name) return call(self, "getAnimationWeight", name) end
-- The clip's time scale (nil for an unknown clip).
---@param name string
---@return number|nil
function SgMesh:getAnimationTimeScale(name) return call(self, "getAnimationTimeScale", name) end

return SgMesh
