-- Item: a content item of the running game (a material, an image, a video, ...), reached through its handle.
-- Reading a member whose name does not start with "_" reads the field of that name (first letter upper-cased);
-- assigning it writes the field. Items come from the Loader, from link fields and from Item.create.
local Class = require("engine/class")
local Object = require("engine/object")
local _internal = require("engine/_internal")
local tools = require("engine/tools")
local type, tostring = type, tostring

local send = _internal.sendMessage

---@class Item : Object
---@field _type string
---@field _isItem boolean
local Item = Class.new(Object)
Item._type = "Item"
Item._isItem = true

function Item.fromHandle(handleId) return Item.new(handleId) end

local function isInstance(v) return type(v) == "table" and v._isItem == true and rawget(v, "_handle") ~= nil end
Item.__isInstance = isInstance

local function obj(self)
    __assertTrace(isInstance(self), "self is not an Item")
    return rawget(self, "_handle")
end

local function toObject(h)
    if type(h) ~= "table" or not h._isHandle then return nil end
    return require("engine/handle").createObject(h)
end

local function fieldName(name) return (tostring(name):gsub("^%l", string.upper)) end

-- Items are not looked up by name or id from scripts: both answer nil.
function Item.findByName() return nil end
function Item.findById() return nil end

-- Creates an item of `itemType` ("Material", ...) with the given field values (names with lower-case initials).
---@param itemType string
---@param attributes? table
---@return Promise # fulfilled with the new item
function Item.create(a, b, c)
    local itemType, attributes = a, b
    if rawequal(a, Item) or (type(a) == "table" and Class.isClass(a)) then itemType, attributes = b, c end
    __assertTrace(type(itemType) == "string", "type must be a string")
    __assertTrace(attributes == nil or type(attributes) == "table", "attributes must be a table or nil")
    local data = {}
    for k, v in pairs(attributes or {}) do
        if type(v) == "table" and v.toData then v = v:toData() end
        data[k] = v
    end
    return _internal.sendMessageAsync("item.create", { type = itemType, attributes = data })
end

-- A new Material item with the given attributes.
---@param attributes? table
---@return Promise
function Item.createMaterial(a, b)
    local attributes = a
    if rawequal(a, Item) or isInstance(a) then attributes = b end
    return Item.create("Material", attributes)
end

-- Unloads the item; the Lua object no longer reaches it.
function Item:delete()
    send("item.delete", { obj = obj(self) })
    rawset(self, "_handle", nil)
end

---@return string
function Item:getId() return send("item.getId", { obj = obj(self) }) end
---@return string
function Item:getName() return send("item.getName", { obj = obj(self) }) end
---@return string
function Item:getType() return send("item.getType", { obj = obj(self) }) end

---@param name string
---@return any
function Item:get(name)
    local answer = send("item.get", { obj = obj(self), name = fieldName(name) })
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

---@param name string
---@param value any
function Item:set(name, value) send("item.set", { obj = obj(self), name = fieldName(name), value = toData(value) }) end

Item.getFieldValue = Item.get
Item.setFieldValue = Item.set
function Item:setFieldNumberValue(name, value) self:set(name, tonumber(value)) end
function Item:setFieldBooleanValue(name, value) self:set(name, value and true or false) end
function Item:setFieldColorValue(name, color)
    __assertTrace(type(color) == "table" and color._isColor == true, "color has to be of type Color")
    self:set(name, color)
end
function Item:setFieldEnumValue(name, value) self:set(name, value) end
---@return Color
function Item:getFieldColorValue(name)
    local v = self:get(name)
    if type(v) == "table" and v._isColor then return v end
    return nil
end
---@return number
function Item:getFieldNumberValue(name) return tonumber(self:get(name)) end
---@return string
function Item:getFieldEnumValue(name)
    local v = self:get(name)
    return v ~= nil and tostring(v) or nil
end
---@return boolean
function Item:getFieldBooleanValue(name) return self:get(name) and true or false end

-- The item linked in the link field `name`, or nil.
---@param name string
---@return Item|nil
function Item:getLinkItem(name)
    return toObject(send("item.getLinkItem", { obj = obj(self), name = fieldName(name) }))
end

-- Links `item` in the link field `name` (nil clears it).
---@param name string
---@param item? Item
function Item:setLinkItem(name, item)
    __assertTrace(item == nil or isInstance(item), "item must be an Item or nil")
    send("item.setLinkItem", { obj = obj(self), name = fieldName(name), item = item and rawget(item, "_handle") or nil })
end

function Item.__customIndex(self, key)
    if type(key) == "string" and key:sub(1, 1) ~= "_" and rawget(self, "_handle") ~= nil then return self:get(key) end
    return nil
end

function Item.__customNewIndex(self, key, value)
    if type(key) == "string" and key:sub(1, 1) ~= "_" and rawget(self, "_handle") ~= nil then
        self:set(key, value)
    else
        rawset(self, key, value)
    end
end

Item.__tostring = function(self) return "Item(" .. tostring(rawget(self, "_handle")) .. ")" end

return Item
