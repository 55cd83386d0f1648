-- SgScene: the root object of a scene (its scene graph's top). It cannot be created from scripts: every scene has
-- exactly one, made with the scene.
local Class = require("engine/class")
local SceneObject = require("engine/sceneobject")

---@class SgScene : SceneObject
local SgScene = Class.new(SceneObject)
SgScene._type = "SgScene"
SgScene._isSgScene = true

function SgScene.fromHandle(handleId, nodeId) return SgScene.new(handleId, nodeId) end

return SgScene
