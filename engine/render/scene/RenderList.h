#pragma once
// The objects of one draw, split and sorted as three's WebGLRenderList: opaque items front to back by material
// (painterSortStable), transmissive and transparent items back to front (reversePainterSortStable). Group order
// and render order come first in both. Sorting is stable, as JavaScript's Array.sort is.
//
// One departure that leaves every pixel as it is: among consecutive order-free opaque items of equal group and
// render order, materials are drawn nearest first (each material's items together and front to back, as three
// draws them). Depth testing then gives each pixel the same nearest fragment, and the hidden fragments behind it
// fail the depth test before they are shaded. Items that are not order-free stay where three puts them, and so
// does every item relative to them; materials whose nearest items are at equal depths keep three's order.

#include "engine/render/scene/SceneMath.h"

#include <functional>
#include <vector>

namespace korvanix::render {

class Node;

struct RenderItem {
    int id = 0;               // the object's node id
    const Node* object = nullptr;
    const void* geometry = nullptr; // the renderer's geometry and material; opaque to the list
    const void* material = nullptr;
    int materialId = 0;
    bool transparent = false;  // material.transparent
    double transmission = 0;   // material.transmission; > 0 puts the item in the transmissive list
    double groupOrder = 0;     // renderOrder of the closest enclosing group
    double renderOrder = 0;    // the object's renderOrder
    double z = 0;              // clip-space depth of the object's bounding-sphere centre
    int group = -1;            // geometry group (multi-material draws), -1 for the whole geometry
    // Whether the item's pixels come out the same wherever it is drawn among other such items, except where
    // fragments have exactly equal depths: opaque, depth-tested with a less(-or-equal) test and depth-written,
    // colour-written without blending (the renderer decides it from the material drawn).
    bool orderFree = false;
};

// Comparators with the order of three's painterSortStable and reversePainterSortStable. A NaN depth (a degenerate
// matrix) sorts after every number so that the order stays well defined.
bool painterSortStable(const RenderItem& a, const RenderItem& b);
bool reversePainterSortStable(const RenderItem& a, const RenderItem& b);

// Clip-space z of a local point (the bounding-sphere centre) through the world and projection x view matrices,
// without the perspective divide: the sort key three uses.
double clipSpaceDepth(const Vec3& localCenter, const Mat4& matrixWorld, const Mat4& projScreenMatrix);

class RenderList {
public:
    using Compare = std::function<bool(const RenderItem&, const RenderItem&)>;

    void init();
    void push(const RenderItem& item);
    // Puts the item first in its list (three's unshift: drawn before the others of its kind when unsorted).
    void unshift(const RenderItem& item);
    // Sorts with three's comparators unless custom ones are given (strict weak orderings); with three's opaque
    // order, order-free materials go nearest first as described above.
    void sort(const Compare& opaqueSort = {}, const Compare& transparentSort = {});

    const std::vector<RenderItem>& opaque() const { return mOpaque; }
    const std::vector<RenderItem>& transmissive() const { return mTransmissive; }
    const std::vector<RenderItem>& transparent() const { return mTransparent; }

private:
    std::vector<RenderItem>& listFor(const RenderItem& item);
    void drawNearestMaterialsFirst();

    std::vector<RenderItem> mOpaque;
    std::vector<RenderItem> mTransmissive;
    std::vector<RenderItem> mTransparent;
    // Scratch space of the reordering, kept between frames.
    struct Block {
        double z;     // depth of the block's nearest item
        size_t begin; // the block's items in the opaque list
        size_t end;
    };
    std::vector<Block> mBlocks;
    std::vector<RenderItem> mScratch;
};

} // namespace korvanix::render
