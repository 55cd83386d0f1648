/*
 * Writes a starter project to disk: a project.json listing one scene, the scene item, a Lua
 * behaviour and a README. The scene and script texts are fixed. project.json gets the name escaped
 * as a JSON string, and the README gets it both as written and reduced to a file stem.
 * writeNewProject checks the target folder first, then writes each file through writeFile, which
 * creates missing parent folders.
 */
#include "tools/tolvpack/NewProject.h"

#include <fmt/format.h>

#include <fstream>
#include <stdexcept>

namespace korvanix::tolvpack {

namespace {

namespace fs = std::filesystem;

// The project's name as a JSON string.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += fmt::format("\\u{:04x}", int(byte));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Uses the $tree authoring form that AttributeFlattener reads. No block gives an "id", so every
// block id is derived from the item id and the block's path.
const char* kScene = R"({
  "type": "Scene",
  "name": "Main",
  "attributes": {
    "CameraMode": "Main camera",
    "BackgroundMode": "Color",
    "BackgroundColor": {"r": 40, "g": 48, "b": 64, "a": 255},
    "ShadowType": "PCF Shadow Map",
    "Scenegraph": {"$tree": [
      {"type": "Camera",
       "fields": {"Name": "Camera", "Type": "Perspective", "FieldOfView": 50, "NearPlane": 0.1, "FarPlane": 100,
                  "Transform": {"position": {"x": 0, "y": 2.5, "z": 7}},
                  "Mode": "Look at", "LookAt": {"x": 0, "y": 1, "z": 0}}},
      {"type": "Lightsource",
       "fields": {"Name": "Sky light", "Type": "Hemisphere", "Intensity": 1,
                  "Color": {"r": 200, "g": 215, "b": 255, "a": 255},
                  "GroundColor": {"r": 80, "g": 70, "b": 60, "a": 255}}},
      {"type": "Lightsource",
       "fields": {"Name": "Sun", "Type": "Directional", "Intensity": 2.5,
                  "Transform": {"position": {"x": 4, "y": 8, "z": 5}},
                  "CastShadows": true, "ShadowSize": 1024,
                  "ShadowAreaWidth": 10, "ShadowAreaHeight": 10}},
      {"type": "Plane",
       "fields": {"Name": "Ground", "ReceiveShadow": true, "Width": 12, "Height": 12,
                  "Transform": {"rotation": {"x": -90, "y": 0, "z": 0}}}},
      {"type": "Box",
       "fields": {"Name": "Box", "CastShadow": true, "ReceiveShadow": true,
                  "Transform": {"position": {"x": 0, "y": 1, "z": 0}}},
       "scripts": [{"script": "../scripts/Hover.lua", "fields": {"degreesPerSecond": 45, "height": 0.5}}]}
    ]}
  }
}
)";

// dt is divided by 1000, so it is taken as milliseconds while period is in seconds. The scene sets
// degreesPerSecond and height to their defaults and leaves period at 2.
const char* kHover = R"(-- Turns its object around its vertical axis and floats it up and down.
local Hover = Class.new(Behaviour)
Hover:addProperty("degreesPerSecond", Property.Number, 45, "Turning speed in degrees per second")
Hover:addProperty("height", Property.Number, 0.5, "How far it floats up and down")
Hover:addProperty("period", Property.Number, 2, "Seconds for one float up and down")

function Hover:init()
    self.baseY = self.node:getTransform().position.y
    self.elapsed = 0
end

function Hover:update(dt)
    self.elapsed = self.elapsed + dt / 1000
    local y = self.baseY + self.height * math.sin(self.elapsed * 2 * math.pi / self.period)
    local turn = self.degreesPerSecond * dt / 1000
    self.node:withTransform(function(t)
        t:rotateBy(0, turn, 0)
        t:moveTo(t.position.x, y, t.position.z)
    end)
end

return Hover
)";

// A fmt format string filled with {name} and {file}. Any literal brace added to this text must be
// doubled, because it is passed through fmt::runtime and is not checked at compile time.
const char* kReadme = R"(# {name}

A project for Korvanix Player, in tolvpack's source form.

    tolvpack build . -o {file}.pkg       pack it into one file
    korvanix-player {file}.pkg           play the package

`project.json` lists the scenes; `scenes/Main.item.json` holds the camera, the lights, the ground and the box;
`scripts/Hover.lua` is the box's behaviour. docs/authoring.md of the player explains each part.
)";

// A failed open leaves the stream failed, so the single check after writing reports open errors
// and write errors alike.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error(fmt::format("cannot write {}", path.string()));
}

// A file name made of the project's name: letters, digits, '-' and '_' kept, everything else '-'.
std::string fileStem(const std::string& name) {
    // "My Game!" becomes "My-Game-". Each byte of a non-ASCII UTF-8 character becomes its own '-'.
    std::string stem;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
        stem += plain ? c : '-';
    }
    // The "game" fallback applies only to an empty name, which writeNewProject already rejects.
    return stem.empty() ? "game" : stem;
}

} // namespace

void writeNewProject(const std::string& name, const fs::path& folder) {
    if (name.empty()) throw std::runtime_error("the project needs a name");
    std::error_code error;
    // The error_code form keeps exists from throwing; if it cannot tell, the folder counts as
    // missing. An existing empty directory is accepted.
    if (fs::exists(folder, error) && !(fs::is_directory(folder) && fs::is_empty(folder)))
        throw std::runtime_error(fmt::format("{} exists already and is not an empty folder", folder.string()));

    // Doubled braces produce literal JSON braces; the single {} receives the escaped name.
    writeFile(folder / "project.json", fmt::format(R"json({{
  "name": {},
  "ignore": ["README.md"],
  "attributes": {{
    "Scenes": {{"$list": [
      {{"Scene": {{"$link": "scenes/Main.item.json", "stopRecursion": true}},
       "Load": true, "Active": true, "Primary": true}}
    ]}},
    "AspectRatio": "Widescreen (16:9)"
  }}
}}
)json",
                                                   jsonString(name)));
    // Files are written one after another, so a failure partway leaves the earlier files in place.
    writeFile(folder / "scenes" / "Main.item.json", kScene);
    writeFile(folder / "scripts" / "Hover.lua", kHover);
    writeFile(folder / "README.md",
              fmt::format(fmt::runtime(kReadme), fmt::arg("name", name), fmt::arg("file", fileStem(name))));
}

} // namespace korvanix::tolvpack
