-- Property: a declared, injectable value of a script class (see engine/class).
--   MyScript:addProperty("target", Property.Node)     or     MyScript.speed = Property.new(Property.Number, 5)
local Class = require("engine/class")

local Property = {}
Property.__index = Property
Property._type = "Property"
Property._isProperty = true

Property.String = "string"
Property.Number = "number"
Property.Bool = "bool"
Property.Boolean = "bool"
Property.Node = "node"
Property.Separator = "separator"

local kinds = { string = true, number = true, bool = true, boolean = true, node = true, separator = true }

function Property.new(kind, default, options)
    if rawequal(kind, Property) then kind, default, options = default, options, nil end
    if not kinds[kind] then error("Invalid datatype for property: " .. tostring(kind), 2) end
    if type(options) == "string" then options = { info = options } end
    options = options or {}
    return Class.__setmetatable({
        datatype = kind,
        defaultValue = default,
        value = default,
        order = 0,
        info = options.info or "",
        minValue = options.minValue or options.min,
        maxValue = options.maxValue or options.max,
        conditions = options.conditions,
    }, Property)
end

function Property:set(value) self.value = value end
function Property:get() return self.value end

-- For a node property holding an object: that object's behaviour of that script name.
function Property:behaviour(scriptName)
    local node = self.value
    if type(node) == "table" and node._isSceneObject and node.behaviour then return node:behaviour(scriptName) end
    return nil
end
Property.entity = Property.behaviour

Class.__setmetatable(Property, { __call = function(_, ...) return Property.new(...) end })

rawset(_G, "Property", Property)
return Property
