-- The scene-object and item class modules and the argument checks of Physics: every kind this build makes has its class with markers and a static create;
-- kinds it does not make fail to load with a message naming the module. check(cond, message) raises on failure.
local SceneObject = require("engine/sceneobject")

for _, kind in ipairs({ "box", "mesh", "camera", "cone", "cylinder", "group", "lightsource", "plane", "prefab", "ring",
    "sphere", "torus", "audio", "positionalaudio", "audiolistener", "scene" }) do
    local Class = require("engine/sceneobjects/sg" .. kind)
    local name = Class._type
    check(type(name) == "string" and name:lower() == "sg" .. kind, "class name of sg" .. kind)
    check(Class["_is" .. name] == true and Class._isSceneObject == true, "markers of " .. name)
    local object = Class.fromHandle(7, "n1")
    check(object._handle == 7 and object:getId() == "n1" and object["_is" .. name], "instances of " .. name)
    if kind ~= "scene" then check(type(Class.create) == "function", name .. ".create") end
end

for _, kind in ipairs({ "billboard", "circleshadow", "gaussiansplats", "gridmap", "ribbon",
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

-- Item classes.
for _, entry in ipairs({ { "texture", "Texture" }, { "material", "Material" }, { "video", "Video" },
    { "prefab", "Prefab" }, { "mesh", "Mesh" } }) do
    local Class = require("engine/items/" .. entry[1])
    check(Class._type == entry[2] and Class["_is" .. entry[2]] and Class._isItem, "markers of " .. entry[2])
    local item = Class.fromHandle(3)
    check(item._handle == 3 and item["_is" .. entry[2]], "instances of " .. entry[2])
end
for _, kind in ipairs({ "font", "gridmap" }) do
    local loaded, message = pcall(require, "engine/items/" .. kind)
    check(not loaded and tostring(message):find('The module "engine/items/' .. kind .. '" is not available', 1, true),
        kind .. " refused by name")
end
local Material = require("engine/items/material")
local accessors = 0
for _, field in ipairs(Material.Fields) do
    if type(Material["get" .. field[1]]) == "function" and type(Material["set" .. field[1]]) == "function" then
        accessors = accessors + 1
    end
end
check(accessors == #Material.Fields and accessors > 150, "a getter and a setter per material field: " .. accessors)
check(Material.getAlbedoMap and Material.setClearcoatNormalMap and Material.getDiffuseColor, "map and colour accessors")
check(Material.BlendDest.OneMinusSourceAlpha == "One minus source alpha" and Material.DepthMode.LessEqual == "Less/equal",
    "enumerations carry the field options")
local steel = Material.fromHandle(9)
ok, err = pcall(steel.setUniform, steel, "m", require("engine/math/matrix").new(2, 2))
check(not ok and tostring(err):find("value is a Matrix but neither 3x3 nor 4x4", 1, true), "matrix sizes")
ok, err = pcall(steel.setAlbedoMap, steel, {})
check(not ok and tostring(err):find("image is not a Texture object", 1, true), "maps take textures")

-- Physics checks its arguments before reaching the engine.
local Physics = require("engine/physics")
local Vector3 = require("engine/math/vector3")
local v = Vector3.new(0, 0, 0)
local shape = Physics.sphereShape()
check(shape._isPhysicsShape and shape.type == "Sphere" and shape.radius == 1 and Physics:sphereShape(2).radius == 2,
    "sphere shapes")
for _, case in ipairs({
    { function() Physics.raycast({ x = 0, y = 0, z = 0 }, v) end, "startVector has to be of type Vector3" },
    { function() Physics.raycast(v, v, "Closest", "Default") end, "filterLayers must be a table (array) or nil" },
    { function() Physics.raycastMany({ v, v }, { v }) end, "Vector sizes have to match" },
    { function() Physics.raycastMany({}, {}) end, "Specify at least one vector" },
    { function() Physics.convexSweepTest(v, v, { type = "Sphere" }) end, "Shape has to be a shape object." },
    { function() Physics.convexSweepTestMany({ v }, { v }, "sphere") end, "Shape has to be a shape object." },
}) do
    local passed, message = pcall(case[1])
    check(not passed and tostring(message):find(case[2], 1, true), case[2] .. ": " .. tostring(message))
end

return true
