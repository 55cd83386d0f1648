-- Texture: an image item (textures of materials, canvases and the GUI); items of type "Image".
local Class = require("engine/class")
local Item = require("engine/item")

---@class Texture : Item
local Texture = Class.new(Item)
Texture._type = "Texture"
Texture._isTexture = true

function Texture.fromHandle(handleId) return Texture.new(handleId) end

-- Creates an item of type "Image" with the given field values.
---@param attributes? table
---@return Promise # fulfilled with the new Texture
function Texture.create(attributes, ...)
    if rawequal(attributes, Texture) then attributes = ... end
    return Item.create("Image", attributes)
end

return Texture
