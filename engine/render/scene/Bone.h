#pragma once
// A joint of a skeleton (three's Bone): a plain node that skeletons and animation tracks recognise.

#include "engine/render/scene/Node.h"

namespace korvanix::render {

class Bone : public Node {
public:
    bool isBone() const override { return true; }
};

} // namespace korvanix::render
