-- Physics: ray and sweep queries against the running simulation, and pausing it from scripts.
--   Physics.raycast(start, end, type, filterLayers)          a promise of {hit = false} or {hit = true, object,
--                                                            point, normal} ("Closest"), or a list of hits ("AllHits")
--   Physics.raycastMany(starts, ends, type, filterLayers)    one such result per pair of points
--   Physics.convexSweepTest(start, end, shape, filterLayers) the closest hit of the shape swept along the segment
--   Physics.convexSweepTestMany(starts, ends, shape, filterLayers)
--   Physics.sphereShape(radius)                              the shape record of a sphere (radius 1 by default)
--   Physics.pause(), Physics.resume()                        the scripts' own pause of the simulation
-- `object` of a hit is the scene object owning the body; points and normals are Vector3. filterLayers is a list of
-- layer names (nil: every layer).
local _internal = require("engine/_internal")
local type, ipairs = type, ipairs

---@class Physics
local Physics = {}
Physics.RaycastType = { Closest = "Closest", AllHits = "AllHits" }

local function args(a, ...)
    if rawequal(a, Physics) then return ... end
    return a, ...
end

local function isVector3(v) return type(v) == "table" and v._isVector3 == true end

local function checkFilter(filterLayers)
    __assertTrace(filterLayers == nil or type(filterLayers) == "table", "filterLayers must be a table (array) or nil")
end

local function checkType(kind)
    __assertTrace(kind == nil or kind == "Closest" or kind == "AllHits", "type must be Physics.RaycastType.Closest or AllHits")
    return kind or "Closest"
end

local function checkShape(shape)
    __assertTrace(type(shape) == "table" and shape._isPhysicsShape == true, "Shape has to be a shape object.")
end

local function checkList(list, name)
    __assertTrace(type(list) == "table", name .. " has to be a list of Vector3")
    for i, v in ipairs(list) do
        __assertTrace(isVector3(v), name .. "[" .. i .. "] has to be of type Vector3")
    end
end

local function checkPairs(starts, ends)
    checkList(starts, "startVectors")
    checkList(ends, "endVectors")
    __assertTrace(#starts == #ends, "Vector sizes have to match")
    __assertTrace(#starts > 0, "Specify at least one vector")
end

local function data(v) return { x = v.x, y = v.y, z = v.z } end

-- Hit records with Vector3 points and normals and scene objects.
local function convert(result)
    if type(result) ~= "table" then return result end
    if result[1] ~= nil then
        for i, r in ipairs(result) do result[i] = convert(r) end
        return result
    end
    local Vector3 = require("engine/math/vector3")
    if type(result.point) == "table" then result.point = Vector3.fromData(result.point) end
    if type(result.normal) == "table" then result.normal = Vector3.fromData(result.normal) end
    if type(result.object) == "table" and result.object._isHandle then
        result.object = require("engine/handle").createObject(result.object)
    end
    return result
end

local function converted(promise) return promise:next(convert) end

-- A call with the two point lists in float buffers, freed once the engine has read them.
local function sendPairs(target, payload, starts, ends)
    local buffers = { _internal.createVec3ArrayBuffer(starts), _internal.createVec3ArrayBuffer(ends) }
    local ok, promise = pcall(_internal.sendMessageAsync, target, payload, buffers)
    _internal.freeBuffer(buffers[1])
    _internal.freeBuffer(buffers[2])
    if not ok then error(promise, 0) end
    return converted(promise)
end

---@param start Vector3
---@param target Vector3 the end point
---@param kind? string Physics.RaycastType ("Closest" by default)
---@param filterLayers? string[]
---@return Promise
function Physics.raycast(...)
    local start, target, kind, filterLayers = args(...)
    __assertTrace(isVector3(start), "startVector has to be of type Vector3")
    __assertTrace(isVector3(target), "endVector has to be of type Vector3")
    kind = checkType(kind)
    checkFilter(filterLayers)
    return converted(_internal.sendMessageAsync("physics.raycast",
        { start = data(start), ["end"] = data(target), type = kind, filterLayers = filterLayers }))
end

---@param starts Vector3[]
---@param ends Vector3[]
---@param kind? string
---@param filterLayers? string[]
---@return Promise
function Physics.raycastMany(...)
    local starts, ends, kind, filterLayers = args(...)
    checkPairs(starts, ends)
    kind = checkType(kind)
    checkFilter(filterLayers)
    return sendPairs("physics.raycastMany", { type = kind, filterLayers = filterLayers }, starts, ends)
end

---@param start Vector3
---@param target Vector3
---@param shape table a shape record (Physics.sphereShape)
---@param filterLayers? string[]
---@return Promise
function Physics.convexSweepTest(...)
    local start, target, shape, filterLayers = args(...)
    __assertTrace(isVector3(start), "startVector has to be of type Vector3")
    __assertTrace(isVector3(target), "endVector has to be of type Vector3")
    checkShape(shape)
    checkFilter(filterLayers)
    return converted(_internal.sendMessageAsync("physics.convexSweepTest",
        { start = data(start), ["end"] = data(target), shape = { type = shape.type, radius = shape.radius },
          filterLayers = filterLayers }))
end

---@param starts Vector3[]
---@param ends Vector3[]
---@param shape table
---@param filterLayers? string[]
---@return Promise
function Physics.convexSweepTestMany(...)
    local starts, ends, shape, filterLayers = args(...)
    checkPairs(starts, ends)
    checkShape(shape)
    checkFilter(filterLayers)
    return sendPairs("physics.convexSweepTestMany",
        { shape = { type = shape.type, radius = shape.radius }, filterLayers = filterLayers }, starts, ends)
end

---@param radius? number 1 by default
---@return table
function Physics.sphereShape(...)
    local radius = args(...)
    __assertTrace(radius == nil or type(radius) == "number", "radius must be a number")
    return { _isPhysicsShape = true, type = "Sphere", radius = radius or 1 }
end

function Physics.pause() _internal.sendMessage("physics.pause", {}) end
function Physics.resume() _internal.sendMessage("physics.resume", {}) end

return Physics
