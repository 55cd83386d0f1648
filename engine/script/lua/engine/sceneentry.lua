-- SceneEntry: one entry of the project's scene list, by its id. Loading and unloading set its "Load" field,
-- activating and deactivating its "Active" field; the project loads, shows and hides the scene to follow. An
-- entry that no longer exists reads as neither loaded nor active.
local Class = require("engine/class")
local _internal = require("engine/_internal")
local type, tostring = type, tostring

local send = _internal.sendMessage

---@class SceneEntry
---@field _type string
---@field _isSceneEntry boolean
---@field id string
local SceneEntry = Class.new()
SceneEntry._type = "SceneEntry"
SceneEntry._isSceneEntry = true

---@param id string the id of the scene list entry
---@return SceneEntry
function SceneEntry.__new(self, id)
    __assertTrace(type(id) == "string", "id must be a string")
    rawset(self, "id", id)
end

local function check(self)
    __assertTrace(type(self) == "table" and self._isSceneEntry == true, "self is not a SceneEntry object")
    return rawget(self, "id")
end

---@param flag boolean
function SceneEntry:setActivated(flag) send("sceneentry.setActivated", { id = check(self), value = flag and true or false }) end
---@param flag boolean
function SceneEntry:setLoaded(flag) send("sceneentry.setLoaded", { id = check(self), value = flag and true or false }) end
---@return boolean
function SceneEntry:isActive() return send("sceneentry.isActive", { id = check(self) }) == true end
---@return boolean
function SceneEntry:isLoaded() return send("sceneentry.isLoaded", { id = check(self) }) == true end
-- Loads the entry's scene (without showing it unless the entry is active).
function SceneEntry:load() self:setLoaded(true) end
-- Unloads the entry's scene.
function SceneEntry:unload() self:setLoaded(false) end
-- Shows the entry's scene (once loaded).
function SceneEntry:activate() self:setActivated(true) end
-- Hides the entry's scene.
function SceneEntry:deactivate() self:setActivated(false) end

SceneEntry.__eq = function(a, b) return rawget(a, "id") == rawget(b, "id") end
SceneEntry.__tostring = function(self) return "SceneEntry(" .. tostring(rawget(self, "id")) .. ")" end

return SceneEntry
