#pragma once
// three.js r182's RoomEnvironment: a room with six boxes, emissive panels and a point light, used to make a
// neutral studio environment with PmremGenerator::fromScene. Built from the room's content as three defines it
// (embedded at build time); its six boxes, an instanced mesh in three, are six meshes here (same transforms and
// material). GL-free; main thread.

#include "engine/render/scene/Scene.h"

#include <memory>

namespace korvanix::render {

class RoomEnvironment {
public:
    static std::shared_ptr<Scene> create();
};

} // namespace korvanix::render
