-- The scene-object class modules: every kind this build makes has its class with markers and a static create;
-- kinds it does not make fail to load with a message naming the module. check(cond, message) raises on failure.
local SceneObject = require("engine/sceneobject")

for _, kind in ipairs({ "box", "camera", "cone", "cylinder", "group", "lightsource", "plane", "prefab", "ring",
    "sphere", "torus", "audio", "positionalaudio", "audiolistener", "scene" }) do
    local Class = require("engine/sceneobjects/sg" .. kind)
    local name = Class._type
    check(type(name) == "string" and name:lower() == "sg" .. kind, "class name of sg" .. kind)
    check(Class["_is" .. name] == true and Class._isSceneObject == true, "markers of " .. name)
    local object = Class.fromHandle(7, "n1")
    check(object._handle == 7 and object:getId() == "n1" and object["_is" .. name], "instances of " .. name)
    if kind ~= "scene" then check(type(Class.create) == "function", name .. ".create") end
end

for _, kind in ipairs({ "billboard", "circleshadow", "gaussiansplats", "gridmap", "mesh", "points", "ribbon",
    "scriptedmesh", "sky", "text", "vehicle", "navmesh", "particles" }) do
    local ok, err = pcall(require, "engine/sceneobjects/sg" .. kind)
    check(not ok and tostring(err):find('The module "engine/sceneobjects/sg' .. kind .. '" is not available', 1, true),
        "sg" .. kind .. " is refused by name: " .. tostring(err))
end

-- Creating checks its arguments before reaching the engine.
local SgBox = require("engine/sceneobjects/sgbox")
local ok, err = pcall(SgBox.create, {}, "not an object")
check(not ok and tostring(err):find("parent must be a SceneObject", 1, true), "parent checked")
local SgCamera = require("engine/sceneobjects/sgcamera")
check(SgCamera.Projection.Orthographic == "Orthographic" and SgCamera.CameraMode.LookAt == "Look at", "enums")
ok, err = pcall(SgCamera.lookAt, SceneObject.fromHandle(1, "x"), 1, 2, 3)
check(not ok and tostring(err):find("self is not an SgCamera object", 1, true), "camera methods check self")

return true
