-- Steers the ship: W / arrow up thrusts forward, S / arrow down backs off, A and D (or the arrows) turn.
-- The ship stays inside the playfield's walls.
local Keys = require("engine/keys")

local ShipControl = Class.new(Behaviour)
ShipControl:addProperty("speed", Property.Number, 6, "Units per second at full thrust")
ShipControl:addProperty("turnSpeed", Property.Number, 120, "Degrees per second")
ShipControl:addProperty("halfWidth", Property.Number, 12.5, "How far from the centre the ship may go along x")
ShipControl:addProperty("halfDepth", Property.Number, 8.5, "How far from the centre the ship may go along z")

local function clamp(value, limit) return math.max(-limit, math.min(limit, value)) end

function ShipControl:update(dt)
    local seconds = dt / 1000
    local turn, thrust = 0, 0
    if Keys.isOnePressed({ Keys.A, Keys.ArrowLeft }) then turn = turn + 1 end
    if Keys.isOnePressed({ Keys.D, Keys.ArrowRight }) then turn = turn - 1 end
    if Keys.isOnePressed({ Keys.W, Keys.ArrowUp }) then thrust = thrust + 1 end
    if Keys.isOnePressed({ Keys.S, Keys.ArrowDown }) then thrust = thrust - 1 end
    if turn == 0 and thrust == 0 then return end

    self.node:withTransform(function(t)
        t:rotateBy(0, turn * self.turnSpeed * seconds, 0)
        local forward = t.rotation:forward()
        local step = thrust * self.speed * seconds
        t:moveTo(clamp(t.position.x + forward.x * step, self.halfWidth), t.position.y,
            clamp(t.position.z + forward.z * step, self.halfDepth))
    end)
end

return ShipControl
