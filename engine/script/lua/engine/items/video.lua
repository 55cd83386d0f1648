-- Video: a video item (type "Video"), the moving texture of materials.
local Class = require("engine/class")
local Item = require("engine/item")
local _internal = require("engine/_internal")
local type = type

local send = _internal.sendMessage

---@class Video : Item
local Video = Class.new(Item)
Video._type = "Video"
Video._isVideo = true

function Video.fromHandle(handleId) return Video.new(handleId) end

---@param attributes? table
---@return Promise # fulfilled with the new Video
function Video.create(attributes, ...)
    if rawequal(attributes, Video) then attributes = ... end
    return Item.create("Video", attributes)
end

local function obj(self)
    __assertTrace(type(self) == "table" and self._isVideo == true, "self is not a Video object")
    return rawget(self, "_handle")
end

-- Plays on from where the video stands.
function Video:play() send("video.play", { obj = obj(self) }) end
-- Pauses where the video stands.
function Video:pause() send("video.pause", { obj = obj(self) }) end
-- Seeks to a time in milliseconds.
---@param t number
function Video:setTimeAbsolute(t)
    __assertTrace(type(t) == "number", "t must be a number")
    send("video.setTimeAbsolute", { obj = obj(self), value = t })
end
-- Seeks to a fraction (0 to 1) of the duration.
---@param t number
function Video:setTimeRelative(t)
    __assertTrace(type(t) == "number", "t must be a number")
    send("video.setTimeRelative", { obj = obj(self), value = t })
end

return Video
