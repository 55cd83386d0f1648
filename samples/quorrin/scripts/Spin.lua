-- Turns its object steadily around its own vertical axis.
local Spin = Class.new(Behaviour)
Spin:addProperty("degreesPerSecond", Property.Number, 30, "Turning speed in degrees per second")

function Spin:update(dt)
    local step = self.degreesPerSecond * dt / 1000
    self.node:withTransform(function(t) t:rotateBy(0, step, 0) end)
end

return Spin
