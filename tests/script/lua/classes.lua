-- Class, Property and Behaviour declarations.
local A = Class.new(Behaviour)
A:addProperty("speed", Property.Number, 5, "units per second")
A.label = Property.new(Property.String, "hello")
local ok, err = pcall(function() A:addProperty("speed", Property.Number, 1) end)
check(not ok and tostring(err):find("A property with the name 'speed' already exists!", 1, true), "duplicate property")
check(not pcall(Property.new, "vector"), "unknown property kind")

local a = A.new()
check(a.speed == 5 and a.label == "hello", "property values read through members")
a.speed = 7
check(A.properties.speed.value == 7, "assignment sets the property value")
a.other = 1
check(rawget(a, "other") == 1, "other members are plain fields")
check(a:getClass() == A and a._isBehaviour and a:isActive() and not a:isInitialized(), "behaviour fields")
local props = a:getProperties()
check(props[1].name == "node" and props[2].name == "speed" and props[3].name == "label", "node first, then order")
check(props[2].type == "number" and props[2].info == "units per second", "property record")
check(not pcall(setmetatable, {}, {}), "setmetatable is refused")

-- __new runs from the base class down; metamethods are inherited.
local Base = Class.new()
function Base.__new(self, x) rawset(self, "x", x) end
Base.__tostring = function(self) return "Base(" .. self.x .. ")" end
local Derived = Class:new(Base)
function Derived.__new(self, x) rawset(self, "y", x * 2) end
local d = Derived:new(4)
check(d.x == 4 and d.y == 8 and tostring(d) == "Base(4)", "constructor chain and inherited metamethods")
return true
