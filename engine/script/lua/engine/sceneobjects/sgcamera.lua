-- SgCamera: a camera (scene objects of type "Camera").
--   options of SgCamera.create: active (true), static (false), name (""), transform (Transform.new()), cullmode
--   ({}: the layers it does not see), tags ({}), type ("Perspective"), fieldOfView (60), left (-1), right (1),
--   top (-1), bottom (1), nearPlane (0.1), farPlane (1000), mode ("Free"), lookAt ({ x = 0, y = 0, z = 0 }),
--   upVector ({ x = 0, y = 1, z = 0 })
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")
local _internal = require("engine/_internal")
local type = type

local send = _internal.sendMessage

---@class SgCamera : SceneObject
local SgCamera = Class.new(SceneObject)
SgCamera._type = "SgCamera"
SgCamera._isSgCamera = true

SgCamera.Projection = { Perspective = "Perspective", Orthographic = "Orthographic" }
SgCamera.CameraMode = { Free = "Free", LookAt = "Look at" }

function SgCamera.fromHandle(handleId, nodeId) return SgCamera.new(handleId, nodeId) end

-- Creates a camera under `parent` (the primary scene's root without one).
---@param options? table
---@param parent? SceneObject
---@return Promise # fulfilled with the new SgCamera
function SgCamera.create(options, parent, ...)
    if rawequal(options, SgCamera) then options, parent = parent, ... end
    return SceneObject.create("SgCamera", options, parent)
end

local function obj(self)
    __assertTrace(type(self) == "table" and self._isSgCamera == true and rawget(self, "_handle") ~= nil,
        "self is not an SgCamera object")
    return rawget(self, "_handle")
end

local function xyz(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    __assertTrace(type(x) == "number" and type(y) == "number" and type(z) == "number",
        "x, y and z must be numbers (or one vector)")
    return x, y, z
end

local function matrix(elements)
    if type(elements) ~= "table" then return nil end
    -- The engine's elements run column by column; filled row by row, the Lua matrix is their transpose.
    return require("engine/math/matrix").new4x4(elements)
end

-- Renders with this camera from now on.
function SgCamera:setDefault() send("sgcamera.setDefault", { obj = obj(self) }) end
-- Renders with this camera from now on.
function SgCamera:activate() send("sgcamera.activate", { obj = obj(self) }) end
-- Turns the camera towards the world point (in "Look at" mode).
---@param x number|Vector3
---@param y? number
---@param z? number
function SgCamera:lookAt(x, y, z)
    local h = obj(self)
    x, y, z = xyz(x, y, z)
    send("sgcamera.lookAt", { obj = h, x = x, y = y, z = z })
end
---@param x number|Vector3
---@param y? number
---@param z? number
function SgCamera:setUpVector(x, y, z)
    local h = obj(self)
    x, y, z = xyz(x, y, z)
    send("sgcamera.setUpVector", { obj = h, x = x, y = y, z = z })
end
---@return Matrix
function SgCamera:getViewMatrix() return matrix(send("sgcamera.getViewMatrix", { obj = obj(self) })) end
---@return Matrix
function SgCamera:getProjectionMatrix() return matrix(send("sgcamera.getProjectionMatrix", { obj = obj(self) })) end
-- The world point in normalised device coordinates (-1 to 1 inside the view).
---@return Vector3
function SgCamera:projectPointToNDC(x, y, z)
    local h = obj(self)
    x, y, z = xyz(x, y, z)
    local p = send("sgcamera.projectPointToNDC", { obj = h, x = x, y = y, z = z })
    if type(p) ~= "table" then return nil end
    return require("engine/math/vector3").new(p.x, p.y, p.z)
end
-- The world point in pixels of the view (0, 0 at the top left).
---@return Vector2
function SgCamera:projectPointToScreen(x, y, z)
    local h = obj(self)
    x, y, z = xyz(x, y, z)
    local p = send("sgcamera.projectPointToScreen", { obj = h, x = x, y = y, z = z })
    if type(p) ~= "table" then return nil end
    return require("engine/math/vector2").new(p.x, p.y)
end
-- The ray from the camera through the pixel (x, y) of a view of width × height pixels.
---@return {origin: Vector3, direction: Vector3}
function SgCamera:screenPointToRay(x, y, width, height)
    local h = obj(self)
    __assertTrace(type(x) == "number" and type(y) == "number", "x and y must be numbers")
    __assertTrace(type(width) == "number" and type(height) == "number", "width and height must be numbers")
    local r = send("sgcamera.screenPointToRay", { obj = h, x = x, y = y, width = width, height = height })
    if type(r) ~= "table" then return nil end
    local Vector3 = require("engine/math/vector3")
    return { origin = Vector3.fromData(r.origin), direction = Vector3.fromData(r.direction) }
end

return SgCamera
