-- SceneObject: a scene object of the running scenes, reached through its handle. Reading a member whose name does
-- not start with "_" reads the field of that name (first letter upper-cased: castShadow -> "CastShadow");
-- assigning it writes the field.
local Class = require("engine/class")
local Object = require("engine/object")
local _internal = require("engine/_internal")
local tools = require("engine/tools")

local send = _internal.sendMessage

local SceneObject = Class.new(Object)
SceneObject._type = "SceneObject"
SceneObject._isSceneObject = true

SceneObject.Type = {
    Audio = "SgAudio", AudioListener = "SgAudioListener", Billboard = "SgBillboard", Box = "SgBox", Camera = "SgCamera",
    CircleShadow = "SgCircleShadow", Cone = "SgCone", Cylinder = "SgCylinder", GaussianSplats = "SgGaussianSplats",
    Group = "SgGroup", Lightsource = "SgLightsource", Mesh = "SgMesh", Particles = "SgParticleSystem", Plane = "SgPlane",
    Points = "SgPoints", PositionalAudio = "SgPositionalAudio", Prefab = "SgPrefab", Ring = "SgRing", Scene = "SgScene",
    Sky = "SgSky", Sphere = "SgSphere", Text = "SgText", Torus = "SgTorus", Vehicle = "SgVehicle",
}

function SceneObject.__new(self, handleId, nodeId)
    rawset(self, "_nodeId", nodeId)
end

function SceneObject.fromHandle(handleId, nodeId) return SceneObject.new(handleId, nodeId) end

local function toObject(h)
    if type(h) ~= "table" then return nil end
    return require("engine/handle").createObject(h)
end

local function toObjects(list)
    local out = {}
    for i, h in ipairs(list or {}) do out[i] = toObject(h) end
    return out
end

local function isInstance(v) return type(v) == "table" and v._isSceneObject == true and rawget(v, "_handle") ~= nil end

-- Static or on an instance (which then is the root).
local function staticArgs(first, ...)
    if rawequal(first, SceneObject) or (type(first) == "table" and Class.isClass(first)) then return nil, ... end
    if isInstance(first) then return first, ... end
    return nil, first, ...
end

local function rootHandle(self, root)
    local r = root or self
    if isInstance(r) then return rawget(r, "_handle") end
    return nil
end

function SceneObject.findAllByName(...)
    local self, name, root = staticArgs(...)
    __assertTrace(name ~= nil and name ~= "", "name is empty")
    return toObjects(send("sceneobject.findAllByName", { name = name, root = rootHandle(self, root) }))
end

function SceneObject.findByName(...)
    local self, name, root = staticArgs(...)
    __assertTrace(name ~= nil and name ~= "", "name is empty")
    return toObject(send("sceneobject.findByName", { name = name, root = rootHandle(self, root) }))
end

function SceneObject.findById(...)
    local _, id = staticArgs(...)
    if id == nil then return nil end
    return toObject(send("sceneobject.findById", { id = id }))
end

function SceneObject.findByTag(...)
    local self, tag, root = staticArgs(...)
    __assertTrace(tag ~= nil and tag ~= "", "tag is empty")
    return toObjects(send("sceneobject.findByTag", { tag = tag, root = rootHandle(self, root) }))
end

function SceneObject.create(a, b, c, d)
    local objectType, options, parent = a, b, c
    if rawequal(a, SceneObject) then objectType, options, parent = b, c, d end
    __assertTrace(type(objectType) == "string", "objectType must be a string")
    __assertTrace(parent == nil or isInstance(parent), "parent must be a SceneObject")
    local opts = {}
    for k, v in pairs(options or {}) do
        if type(v) == "table" and v.toData then v = v:toData() end
        opts[k] = v
    end
    return _internal.sendMessageAsync("sceneobject.create",
        { type = objectType, options = opts, parent = parent and rawget(parent, "_handle") or nil })
end

local function obj(self)
    __assertTrace(isInstance(self), "self is not a SceneObject")
    return rawget(self, "_handle")
end

function SceneObject:getId() return rawget(self, "_nodeId") end
function SceneObject:getName() return send("sceneobject.getName", { obj = obj(self) }) end
function SceneObject:getDisplayName() return send("sceneobject.getDisplayName", { obj = obj(self) }) end
function SceneObject:getType() return send("sceneobject.getType", { obj = obj(self) }) end

local function fieldName(name) return (tostring(name):gsub("^%l", string.upper)) end

function SceneObject:get(name)
    if name == nil then return self end
    local answer = send("sceneobject.get", { obj = obj(self), name = fieldName(name) })
    if type(answer) ~= "table" then return nil end
    if answer.type == "Item" then return toObject(answer.value) end
    return tools.toType(answer.value, answer.type)
end

local function toData(value)
    if type(value) == "table" then
        if value._isItem or value._isSceneObject then return { _handle = rawget(value, "_handle") } end
        if value.toData then return value:toData() end
    end
    return value
end

function SceneObject:set(name, value)
    send("sceneobject.set", { obj = obj(self), name = fieldName(name), value = toData(value) })
end

SceneObject.getFieldValue = SceneObject.get
SceneObject.setFieldValue = SceneObject.set
function SceneObject:setFieldNumberValue(name, value)
    __assertTrace(type(value) == "number", "value must be a number")
    self:set(name, value)
end
function SceneObject:setFieldBooleanValue(name, value) self:set(name, value and true or false) end
function SceneObject:setFieldColorValue(name, color) self:set(name, color) end
function SceneObject:setFieldEnumValue(name, value)
    send("sceneobject.setFieldEnumValue", { obj = obj(self), name = fieldName(name), value = value })
end
SceneObject.getFieldNumberValue = SceneObject.get
SceneObject.getFieldBooleanValue = SceneObject.get
SceneObject.getFieldColorValue = SceneObject.get
SceneObject.getFieldEnumValue = SceneObject.get
function SceneObject:getFieldEnumOptions(name)
    return send("sceneobject.getFieldOptions", { obj = obj(self), name = name })
end

-- The item linked in the link field `name` (e.g. "Material"), or nil.
---@param name string
---@return Item|nil
function SceneObject:getLinkItem(name)
    local h = send("sceneobject.getLinkItem", { obj = obj(self), name = fieldName(name) })
    if type(h) ~= "table" then return nil end
    return toObject(h)
end

-- Links `item` in the link field `name`; nil clears the link.
---@param name string
---@param item? Item
function SceneObject:setLinkItem(name, item)
    __assertTrace(item == nil or (type(item) == "table" and item._isItem == true), "item must be an Item or nil")
    send("sceneobject.setLinkItem", { obj = obj(self), name = fieldName(name), item = item and rawget(item, "_handle") or nil })
end

---@return Material|nil
function SceneObject:getMaterial() return self:getLinkItem("Material") end
---@param material? Material
function SceneObject:setMaterial(material)
    __assertTrace(material == nil or (type(material) == "table" and material._isMaterial == true),
        "material must be a Material or nil")
    self:setLinkItem("Material", material)
end

function SceneObject:getLayers()
    local layers = self:get("layers") or {}
    local out = {}
    for i, l in ipairs(layers) do out[i] = l + 1 end
    return out
end
function SceneObject:setLayers(list) self:set("layers", list) end
function SceneObject:getTags() return self:get("tags") or {} end
function SceneObject:setTags(list)
    local ok, message = tools.validateArrayOfStrings(list)
    __assertTrace(ok, message or "tags must be a list of strings")
    self:set("tags", list)
end
function SceneObject:hasTag(name) return tools.isValueInTable(self:getTags(), name) end
function SceneObject:addTag(tag)
    local tags = self:getTags()
    if not tools.isValueInTable(tags, tag) then
        tags[#tags + 1] = tag
        self:set("tags", tags)
    end
end
function SceneObject:clearTags() self:set("tags", {}) end

-- Transform
local function Transform() return require("engine/math/transform") end
local function Vector3() return require("engine/math/vector3") end

function SceneObject:setPosition(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    send("sceneobject.setPosition", { obj = obj(self), x = x, y = y, z = z })
end
function SceneObject:translate(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    send("sceneobject.translate", { obj = obj(self), x = x, y = y, z = z })
end
function SceneObject:rotate(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    send("sceneobject.rotate", { obj = obj(self), x = x, y = y, z = z })
end
function SceneObject:scale(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    send("sceneobject.scale", { obj = obj(self), x = x, y = y, z = z })
end

function SceneObject:getTransform(cacheLocal)
    if cacheLocal and rawget(self, "_cachedTransform") then return rawget(self, "_cachedTransform"):clone() end
    local t = Transform().fromData(send("sceneobject.getTransform", { obj = obj(self) }) or {})
    rawset(self, "_cachedTransform", t:clone())
    return t
end

function SceneObject:setTransform(transform)
    __assertTrace(type(transform) == "table" and transform._isTransform, "transform has to be an object of type Transform")
    rawset(self, "_cachedTransform", transform:clone())
    send("sceneobject.setTransform", { obj = obj(self), transform = transform:toData() })
end

function SceneObject:withTransform(func, cacheLocal)
    local t = self:getTransform(cacheLocal)
    func(t)
    self:setTransform(t)
end

function SceneObject:getWorldTransform()
    return Transform().fromData(send("sceneobject.getWorldTransform", { obj = obj(self) }) or {})
end

local function vec(answer)
    answer = answer or {}
    return Vector3().new(answer.x or 0, answer.y or 0, answer.z or 0)
end
function SceneObject:getForward() return vec(send("sceneobject.getForward", { obj = obj(self) })) end
function SceneObject:getRight() return vec(send("sceneobject.getRight", { obj = obj(self) })) end
function SceneObject:getUp() return vec(send("sceneobject.getUp", { obj = obj(self) })) end

-- Hierarchy and state
function SceneObject:delete()
    send("sceneobject.delete", { obj = obj(self) })
    rawset(self, "_handle", nil)
end

function SceneObject:clone(x, y, z, parent)
    if type(x) == "table" then x, y, z, parent = x.x, x.y, x.z, y end
    return _internal.sendMessageAsync("sceneobject.clone",
        { obj = obj(self), x = x, y = y, z = z, parent = parent and rawget(parent, "_handle") or nil })
end

function SceneObject:createFromThis(options, parent)
    local opts = {}
    for k, v in pairs(options or {}) do opts[k] = toData(v) end
    return _internal.sendMessageAsync("sceneobject.createFromThis",
        { obj = obj(self), options = opts, parent = parent and rawget(parent, "_handle") or nil })
end

function SceneObject:moveToParent(parent)
    send("sceneobject.moveToParent", { obj = obj(self), parent = parent and rawget(parent, "_handle") or nil })
end

function SceneObject:setActive(flag) self:set("Active", flag and true or false) end
function SceneObject:getActive() return self:get("Active") end
function SceneObject:isEnabled() return send("sceneobject.isEnabled", { obj = obj(self) }) end
function SceneObject:enable() send("sceneobject.enable", { obj = obj(self) }) end
function SceneObject:disable() send("sceneobject.disable", { obj = obj(self) }) end
function SceneObject:getParent() return toObject(send("sceneobject.getParent", { obj = obj(self) })) end
function SceneObject:getChildren() return toObjects(send("sceneobject.getChildren", { obj = obj(self) })) end

-- Behaviours
local function behavioursOf(self, what)
    local nodeId = rawget(self, "_nodeId")
    if nodeId == nil then error("This scene object does not have a node Id. Cannot get its " .. what .. ".", 3) end
    return nodeId
end
function SceneObject:getBehaviours() return Behaviour.getByNodeId(behavioursOf(self, "behaviours")) end
function SceneObject:getBehaviourByScriptName(name)
    return Behaviour.getByNodeIdAndScriptName(behavioursOf(self, "behaviours"), name)
end
SceneObject.behaviour = SceneObject.getBehaviourByScriptName
function SceneObject:getEntities() return Behaviour.getByNodeId(behavioursOf(self, "entities")) end
function SceneObject:getEntityByScriptName(name)
    return Behaviour.getByNodeIdAndScriptName(behavioursOf(self, "entities"), name)
end
SceneObject.entity = SceneObject.getEntityByScriptName

-- Member access reads and writes fields.
function SceneObject.__customIndex(self, key)
    if type(key) == "string" and key:sub(1, 1) ~= "_" and rawget(self, "_handle") ~= nil then return self:get(key) end
    return nil
end

function SceneObject.__customNewIndex(self, key, value)
    if type(key) == "string" and key:sub(1, 1) ~= "_" and rawget(self, "_handle") ~= nil then
        self:set(key, value)
    else
        rawset(self, key, value)
    end
end

SceneObject.__tostring = function(self)
    return "SceneObject(" .. tostring(rawget(self, "_nodeId")) .. ")"
end

return SceneObject
