#pragma once
// "Group": a container with a Transform and nothing else; it moves, hides and deactivates its children together.

#include "engine/scene/SgItem.h"

namespace korvanix::scene {

class SgGroup : public SgItem {
public:
    std::string getType() const override { return "Group"; }
    Promise<void> create() override;

protected:
    friend class SgItem;
    using SgItem::SgItem;
};

} // namespace korvanix::scene
