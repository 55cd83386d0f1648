-- Loader: loads items of the project by their path ("/resources/images/Radar-01"), completely, as promises of the
-- item (nil, logged, when the path names no item or an item of another kind).
--   Loader.loadImage(path, options)     a Texture (the highest level of detail only)
--   Loader.loadMaterial(path, options)  a Material
--   Loader.loadPrefab(path, options)    a Prefab
--   Loader.loadMesh, Loader.loadFont, Loader.loadGridMap   items of those kinds
--   Loader.getItemCountToLoad()         how many items are still loading
local _internal = require("engine/_internal")
local type = type

---@class Loader
local Loader = {}

local function args(a, ...)
    if rawequal(a, Loader) then return ... end
    return a, ...
end

local function load(target, ...)
    local path, options = args(...)
    __assertTrace(type(path) == "string", "path must be a string")
    __assertTrace(options == nil or type(options) == "table", "options must be a table or nil")
    return _internal.sendMessageAsync(target, { path = path, options = options })
end

-- A Texture of the image at `path` (the highest level of detail only).
---@param path string
---@param options? table
---@return Promise
function Loader.loadImage(...) return load("loader.loadImage", ...) end
---@param path string
---@param options? table
---@return Promise
function Loader.loadMaterial(...) return load("loader.loadMaterial", ...) end
---@param path string
---@param options? table
---@return Promise
function Loader.loadMesh(...) return load("loader.loadMesh", ...) end
---@param path string
---@param options? table
---@return Promise
function Loader.loadPrefab(...) return load("loader.loadPrefab", ...) end
---@param path string
---@param options? table
---@return Promise
function Loader.loadFont(...) return load("loader.loadFont", ...) end
---@param path string
---@param options? table
---@return Promise
function Loader.loadGridMap(...) return load("loader.loadGridMap", ...) end

---@return integer
function Loader.getItemCountToLoad() return _internal.sendMessage("loader.getItemCountToLoad", {}) end

return Loader
