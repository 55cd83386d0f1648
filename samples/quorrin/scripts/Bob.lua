-- Lets its object float up and down around the height it starts at.
local Bob = Class.new(Behaviour)
Bob:addProperty("height", Property.Number, 0.3, "How far the object rises above and sinks below its start")
Bob:addProperty("period", Property.Number, 2, "Seconds for one rise and fall")
Bob:addProperty("phase", Property.Number, 0, "Where in its rise and fall the object starts (0 to 1)")

function Bob:init()
    self.baseY = self.node:getTransform().position.y
    self.seconds = self.phase * self.period
end

function Bob:update(dt)
    self.seconds = self.seconds + dt / 1000
    local y = self.baseY + self.height * math.sin(self.seconds * 2 * math.pi / self.period)
    self.node:withTransform(function(t) t:moveTo(t.position.x, y, t.position.z) end)
end

return Bob
