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

local function loader(target)
    return function(...)
        local path, options = args(...)
        __assertTrace(type(path) == "string", "path must be a string")
        __assertTrace(options == nil or type(options) == "table", "options must be a table or nil")
        return _internal.sendMessageAsync(target, { path = path, options = options })
    end
end

---@type fun(path: string, options?: table): Promise
Loader.loadImage = loader("loader.loadImage")
---@type fun(path: string, options?: table): Promise
Loader.loadMaterial = loader("loader.loadMaterial")
---@type fun(path: string, options?: table): Promise
Loader.loadMesh = loader("loader.loadMesh")
---@type fun(path: string, options?: table): Promise
Loader.loadPrefab = loader("loader.loadPrefab")
---@type fun(path: string, options?: table): Promise
Loader.loadFont = loader("loader.loadFont")
---@type fun(path: string, options?: table): Promise
Loader.loadGridMap = loader("loader.loadGridMap")

---@return integer
function Loader.getItemCountToLoad() return _internal.sendMessage("loader.getItemCountToLoad", {}) end

return Loader
