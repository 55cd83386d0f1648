-- Moves its object back and forth along the x axis, `distance` units either side of where it starts.
local Patrol = Class.new(Behaviour)
Patrol:addProperty("distance", Property.Number, 2, "How far the object goes either side of its start")
Patrol:addProperty("speed", Property.Number, 1.5, "Units per second")

function Patrol:init()
    self.startX = self.node:getTransform().position.x
    self.offset = 0
    self.direction = 1
end

function Patrol:update(dt)
    self.offset = self.offset + self.direction * self.speed * dt / 1000
    if self.offset > self.distance then
        self.offset = self.distance
        self.direction = -1
    elseif self.offset < -self.distance then
        self.offset = -self.distance
        self.direction = 1
    end
    local x = self.startX + self.offset
    self.node:withTransform(function(t) t:moveTo(x, t.position.y, t.position.z) end)
end

return Patrol
