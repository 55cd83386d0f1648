#include "engine/render/scene/RenderList.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace korvanix::render {

namespace {

// -1, 0 or 1 like the sign of a - b, with NaN after all numbers and equal to itself.
int compareDepth(double a, double b) {
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) return aNan == bNan ? 0 : (aNan ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

bool painterSortStable(const RenderItem& a, const RenderItem& b) {
    if (a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
    if (a.renderOrder != b.renderOrder) return a.renderOrder < b.renderOrder;
    if (a.materialId != b.materialId) return a.materialId < b.materialId;
    if (const int c = compareDepth(a.z, b.z); c != 0) return c < 0;
    return a.id < b.id;
}

bool reversePainterSortStable(const RenderItem& a, const RenderItem& b) {
    if (a.groupOrder != b.groupOrder) return a.groupOrder < b.groupOrder;
    if (a.renderOrder != b.renderOrder) return a.renderOrder < b.renderOrder;
    if (const int c = compareDepth(a.z, b.z); c != 0) return c > 0;
    return a.id < b.id;
}

double clipSpaceDepth(const Vec3& localCenter, const Mat4& matrixWorld, const Mat4& projScreenMatrix) {
    // Vector4 (x, y, z, 1) through both matrices (Vector4.applyMatrix4's sums, in its order); z of the result.
    const double* m = glm::value_ptr(matrixWorld);
    const double x = localCenter.x, y = localCenter.y, z = localCenter.z, w = 1;
    const double wx = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    const double wy = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    const double wz = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    const double ww = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
    const double* e = glm::value_ptr(projScreenMatrix);
    return e[2] * wx + e[6] * wy + e[10] * wz + e[14] * ww;
}

void RenderList::init() {
    mOpaque.clear();
    mTransmissive.clear();
    mTransparent.clear();
}

std::vector<RenderItem>& RenderList::listFor(const RenderItem& item) {
    if (item.transmission > 0.0) return mTransmissive;
    if (item.transparent) return mTransparent;
    return mOpaque;
}

void RenderList::push(const RenderItem& item) {
    listFor(item).push_back(item);
}

void RenderList::unshift(const RenderItem& item) {
    std::vector<RenderItem>& list = listFor(item);
    list.insert(list.begin(), item);
}

void RenderList::sort(const Compare& opaqueSort, const Compare& transparentSort) {
    // The built-in orders go in as plain functions: a std::function call per comparison costs a third of the sort.
    using BuiltIn = bool (*)(const RenderItem&, const RenderItem&);
    auto sortList = [](std::vector<RenderItem>& list, const Compare& custom, BuiltIn builtIn) {
        if (list.size() < 2) return;
        // Lists gathered in scene order are often in order already (one material per object, made in order):
        // a check costs one pass, a stable sort a buffer and n log n moves.
        if (custom) {
            if (!std::is_sorted(list.begin(), list.end(), custom)) std::stable_sort(list.begin(), list.end(), custom);
        } else if (!std::is_sorted(list.begin(), list.end(), builtIn)) {
            std::stable_sort(list.begin(), list.end(), builtIn);
        }
    };
    sortList(mOpaque, opaqueSort, painterSortStable);
    if (!opaqueSort) drawNearestMaterialsFirst();
    sortList(mTransmissive, transparentSort, reversePainterSortStable);
    sortList(mTransparent, transparentSort, reversePainterSortStable);
}

void RenderList::drawNearestMaterialsFirst() {
    // The opaque list is in three's order: within equal group and render order, by material, each material's
    // items front to back. A run of order-free items of equal group and render order is cut into blocks of one
    // material, whose first item is its nearest; blocks are ordered by that depth, stably.
    const size_t n = mOpaque.size();
    size_t i = 0;
    while (i < n) {
        if (!mOpaque[i].orderFree) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < n && mOpaque[end].orderFree && mOpaque[end].groupOrder == mOpaque[i].groupOrder &&
               mOpaque[end].renderOrder == mOpaque[i].renderOrder)
            ++end;
        if (end - i > 1) {
            mBlocks.clear();
            for (size_t k = i; k < end; ++k) {
                if (k == i || mOpaque[k].materialId != mOpaque[k - 1].materialId)
                    mBlocks.push_back({mOpaque[k].z, k, k + 1});
                else
                    mBlocks.back().end = k + 1;
            }
            auto nearer = [](const Block& a, const Block& b) { return compareDepth(a.z, b.z) < 0; };
            if (mBlocks.size() > 1 && !std::is_sorted(mBlocks.begin(), mBlocks.end(), nearer)) {
                std::stable_sort(mBlocks.begin(), mBlocks.end(), nearer);
                mScratch.clear();
                for (const Block& block : mBlocks)
                    mScratch.insert(mScratch.end(), mOpaque.begin() + std::ptrdiff_t(block.begin),
                                    mOpaque.begin() + std::ptrdiff_t(block.end));
                if (i == 0 && end == n) mOpaque.swap(mScratch); // the whole list: no copy back
                else std::copy(mScratch.begin(), mScratch.end(), mOpaque.begin() + std::ptrdiff_t(i));
            }
        }
        i = end;
    }
}

} // namespace korvanix::render
