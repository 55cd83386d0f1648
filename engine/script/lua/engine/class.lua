-- Class: the class system of scripts and of the engine's library.
--   local MyScript = Class.new(Behaviour)            -- or Class:new(Behaviour)
--   MyScript:addProperty("speed", Property.Number, 5, "metres per second")
--   local object = MyScript.new()                    -- or MyScript:new(); runs every __new from the base down
-- Member lookup on an instance: a property of the class (its value), a member of the class, the class's
-- __customIndex(self, key), then the super class by the same rules. Assignment: a property (sets its value), the
-- first __customNewIndex of the class chain, else a plain field.
local rawsetmetatable = setmetatable
local rawget, rawset, type, error, tostring, select = rawget, rawset, type, error, tostring, select

local Class = {}
Class.__setmetatable = rawsetmetatable

local metamethods = {
    __add = true, __sub = true, __mul = true, __div = true, __mod = true, __pow = true, __unm = true,
    __idiv = true, __concat = true, __len = true, __eq = true, __lt = true, __le = true, __call = true,
    __tostring = true, __close = true, __band = true, __bor = true, __bxor = true, __shl = true, __shr = true,
    __bnot = true,
}

local function findProperty(cls, key)
    local c = cls
    while c do
        local props = rawget(c, "properties")
        local p = props and rawget(props, key)
        if p ~= nil then return p end
        c = rawget(c, "super")
    end
    return nil
end
Class._findProperty = findProperty

-- Member lookups of instances are cached per class (an instance's update reads its methods and properties every
-- frame). Any class gaining a property or a member makes every cache stale.
local lookupVersion = 0
local function classesChanged() lookupVersion = lookupVersion + 1 end
local kMaxCachedMisses = 512

local ClassBase = {}

local function propertyCount(cls)
    local n = 0
    for _ in pairs(rawget(cls, "properties")) do n = n + 1 end
    return n
end

function ClassBase.addProperty(cls, key, kind, default, options)
    if type(options) == "string" then options = { info = options } end
    if rawget(rawget(cls, "properties"), key) ~= nil then
        error("A property with the name '" .. tostring(key) .. "' already exists!", 2)
    end
    local Property = require("engine/property")
    local p = Property.new(kind, default, options)
    p.order = propertyCount(cls)
    p.name = key
    rawset(rawget(cls, "properties"), key, p)
    classesChanged()
    return p
end

-- Creates an instance: cls.new(...) or cls:new(...).
local function instantiate(cls, ...)
    local args = table.pack(...)
    local first = 1
    if args.n >= 1 and rawequal(args[1], cls) then first = 2 end
    local object = rawsetmetatable({}, rawget(cls, "metatable"))
    -- __new of every class in the chain, base first.
    local chain = {}
    local c = cls
    while c do
        chain[#chain + 1] = c
        c = rawget(c, "super")
    end
    for i = #chain, 1, -1 do
        local hook = rawget(chain[i], "__new")
        if hook then hook(object, table.unpack(args, first, args.n)) end
    end
    return object
end

local function makeInstanceMetatable(cls)
    local mt = {}
    -- Where a key was last found: its property, the class holding it as a member, or nowhere. Answers that went
    -- through a __customIndex are never cached (they may change at any time).
    local cachedVersion = -1
    local propertyOf, memberOf, missing, missingCount = {}, {}, {}, 0
    local function lookup(self, key)
        local cacheable = type(key) == "string"
        local c = cls
        while c do
            local props = rawget(c, "properties")
            local p = props and rawget(props, key)
            if p ~= nil then
                if cacheable then propertyOf[key] = p end
                return p.value
            end
            local member = rawget(c, key)
            if member ~= nil then
                if cacheable then memberOf[key] = c end
                return member
            end
            local custom = rawget(c, "__customIndex")
            if custom then
                cacheable = false
                local v = custom(self, key)
                if v ~= nil then return v end
            end
            c = rawget(c, "super")
        end
        if cacheable then
            if missingCount >= kMaxCachedMisses then missing, missingCount = {}, 0 end
            missing[key] = true
            missingCount = missingCount + 1
        end
        return nil
    end
    mt.__index = function(self, key)
        if cachedVersion ~= lookupVersion then
            propertyOf, memberOf, missing, missingCount = {}, {}, {}, 0
            cachedVersion = lookupVersion
        end
        local p = propertyOf[key]
        if p ~= nil then return p.value end
        local holder = memberOf[key]
        if holder ~= nil then
            -- The member is a field of `holder`: a plain read finds it without a metamethod (and without the cost
            -- of calling rawget).
            local member = holder[key]
            if member ~= nil then return member end
            memberOf[key] = nil
        elseif missing[key] then
            return nil
        end
        return lookup(self, key)
    end
    mt.__newindex = function(self, key, value)
        local p = findProperty(cls, key)
        if p ~= nil then
            p.value = value
            return
        end
        local c = cls
        while c do
            local custom = rawget(c, "__customNewIndex")
            if custom then
                custom(self, key, value)
                return
            end
            c = rawget(c, "super")
        end
        rawset(self, key, value)
    end
    return mt
end

local classMeta = {}
classMeta.__index = function(cls, key)
    local super = rawget(cls, "super")
    if super then return super[key] end
    return ClassBase[key]
end
classMeta.__newindex = function(cls, key, value)
    if type(value) == "table" and value._isProperty == true and type(key) == "string" then
        if rawget(rawget(cls, "properties"), key) ~= nil then
            error("A property with the name '" .. key .. "' already exists!", 2)
        end
        value.order = propertyCount(cls)
        value.name = key
        rawset(rawget(cls, "properties"), key, value)
        classesChanged()
        return
    end
    rawset(cls, key, value)
    classesChanged()
    if metamethods[key] then rawset(rawget(cls, "metatable"), key, value) end
end
classMeta.__call = function(cls, ...) return cls.new(...) end

-- Class.new(super) or Class:new(super).
function Class.new(a, b)
    local super = a
    if rawequal(a, Class) then super = b end
    local cls = { properties = {}, super = super }
    cls.metatable = makeInstanceMetatable(cls)
    -- Metamethods are inherited.
    if super then
        for k, v in pairs(rawget(super, "metatable")) do
            if metamethods[k] then cls.metatable[k] = v end
        end
    end
    cls.getClass = function() return cls end
    cls.new = function(...) return instantiate(cls, ...) end
    rawsetmetatable(cls, classMeta)
    return cls
end

function Class.isClass(value)
    return type(value) == "table" and getmetatable(value) == classMeta
end

rawset(_G, "Class", Class)
rawset(_G, "setmetatable", function()
    error("Do not use setmetatable. Use Class.new() instead!", 2)
end)

return Class
