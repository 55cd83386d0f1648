-- Renderer: the view's size, the background shader's uniforms, and picking scene objects under a view position.
--   Renderer.getWidth(), Renderer.getHeight()   the view's size in pixels as of the current frame (0 before the first)
--   Renderer.setBackgroundShaderUniform(name, value)   nil values are ignored; the type sent is the value's _type
--                                                      for tables and "float" otherwise
--   Renderer.raycast(camera, x, y, findAll)     the hit under the pixel (x, y) (or every hit, nearest first, with
--                                                findAll): {object, id, distance, point, ...}; camera nil uses the
--                                                object tagged "mainCamera", else the first camera
local _internal = require("engine/_internal")
local type = type

---@class Renderer
local Renderer = {}

local size = { width = 0, height = 0 }

local function args(a, ...)
    if rawequal(a, Renderer) then return ... end
    return a, ...
end

-- Called by the hook program with each frame's record {width, height}.
function Renderer.__setData(data)
    if type(data) ~= "table" then return end
    size.width = data.width or 0
    size.height = data.height or 0
end

---@return number
function Renderer.getWidth() return size.width end
---@return number
function Renderer.getHeight() return size.height end

---@param name string
---@param value number|Vector2|Vector3|Vector4|Color
function Renderer.setBackgroundShaderUniform(...)
    local name, value = args(...)
    __assertTrace(type(name) == "string", "name must be a string")
    if value == nil then return end
    local kind = "float"
    if type(value) == "table" then
        kind = value._type
        if value.toData then value = value:toData() end
    end
    _internal.sendMessage("renderer.setBackgroundShaderUniform", { name = name, value = value, type = kind })
end

local function hit(h)
    if type(h) ~= "table" then return nil end
    local Vector3 = require("engine/math/vector3")
    if type(h.point) == "table" then h.point = Vector3.fromData(h.point) end
    if type(h.object) == "table" and h.object._isHandle then h.object = require("engine/handle").createObject(h.object) end
    return h
end

---@param camera? SgCamera
---@param x number pixels from the left
---@param y number pixels from the top
---@param findAll? boolean
---@return table|table[]|nil
function Renderer.raycast(...)
    local camera, x, y, findAll = args(...)
    __assertTrace(camera == nil or (type(camera) == "table" and camera._isSgCamera == true),
        "camera must be an SgCamera object or nil")
    __assertTrace(type(x) == "number" and type(y) == "number", "x and y must be numbers")
    local answer = _internal.sendMessage("renderer.raycast",
        { camera = camera and rawget(camera, "_handle") or nil, x = x, y = y, findAll = findAll == true })
    if findAll then
        local out = {}
        for i, h in ipairs(answer or {}) do out[i] = hit(h) end
        return out
    end
    return hit(answer)
end

return Renderer
