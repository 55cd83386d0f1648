-- Project: the running project's scene list (as SceneEntry objects, in list order) and its gravity.
local _internal = require("engine/_internal")
local SceneEntry = require("engine/sceneentry")
local type = type

local send = _internal.sendMessage

---@class Project
local Project = {}
Project._type = "Project"
Project._isProject = true

local function args(a, ...)
    if rawequal(a, Project) then return ... end
    return a, ...
end

---@return SceneEntry[]
function Project.getScenes()
    local out = {}
    for i, id in ipairs(send("project.getScenes", {}) or {}) do out[i] = SceneEntry.new(id) end
    return out
end

-- The first entry of the scene list with that name, or nil.
---@param name string
---@return SceneEntry|nil
function Project.getSceneByName(...)
    local name = args(...)
    __assertTrace(type(name) == "string", "name must be a string")
    local id = send("project.getSceneByName", { name = name })
    if type(id) ~= "string" then return nil end
    return SceneEntry.new(id)
end

-- The project's gravity (metres per second squared); -1 while no project runs.
---@return Vector3|number
function Project.getGravity()
    local g = send("project.getGravity", {})
    if type(g) ~= "table" then return g end
    return require("engine/math/vector3").new(g.x, g.y, g.z)
end

---@param gravity Vector3
function Project.setGravity(...)
    local gravity = args(...)
    __assertTrace(type(gravity) == "table" and gravity._isVector3 == true, "gravity has to be of type Vector3")
    send("project.setGravity", { value = { x = gravity.x, y = gravity.y, z = gravity.z } })
end

return Project
