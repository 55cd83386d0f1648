-- Engine object handles ({_isHandle, id, type, basetype[, nodeId]}) to script objects: the class of module
-- "engine/<basetype>s/<type>" (e.g. "engine/sceneobjects/sgbox"), made from the handle id and node id.
local handle = {}

function handle.createObject(h)
    if h == nil then return nil end
    if type(h) ~= "table" or not h._isHandle or h.id == nil or type(h.basetype) ~= "string" or type(h.type) ~= "string" then
        error("handle.createObject(): Not a valid handle!", 2)
    end
    local ok, class = pcall(require, "engine/" .. h.basetype .. "s/" .. h.type)
    if not ok then
        -- Kinds without a class of their own fall back to the base class.
        local base = h.basetype == "sceneobject" and "engine/sceneobject" or (h.basetype == "item" and "engine/item")
        if not base then error("handle.createObject(): Type not found!", 2) end
        class = require(base)
    end
    if type(class) ~= "table" then error("handle.createObject(): Type not found!", 2) end
    local make = class.fromHandle or class.new
    if type(make) ~= "function" then error("handle.createObject(): Type found but fromHandle function is missing!", 2) end
    return make(h.id, h.nodeId, h.type)
end

function handle.invalidate() end

return handle
