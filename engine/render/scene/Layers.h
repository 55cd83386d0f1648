#pragma once
// Membership in 32 layers as a bit mask (three's Layers). An object is drawn by a camera when they share a layer;
// layer 31 is the renderer's helpers layer (engine/core/LayerNumbers.h). Layer numbers wrap modulo 32, as
// JavaScript's shifts do.

#include <cstdint>

namespace korvanix::render {

class Layers {
public:
    uint32_t mask() const { return mMask; }
    void setMask(uint32_t mask) { mMask = mask; }

    void set(int layer) { mMask = bit(layer); }
    void enable(int layer) { mMask |= bit(layer); }
    void enableAll() { mMask = 0xffffffffu; }
    void toggle(int layer) { mMask ^= bit(layer); }
    void disable(int layer) { mMask &= ~bit(layer); }
    void disableAll() { mMask = 0; }
    bool test(const Layers& other) const { return (mMask & other.mMask) != 0; }
    bool isEnabled(int layer) const { return (mMask & bit(layer)) != 0; }

    bool operator==(const Layers&) const = default;

private:
    static uint32_t bit(int layer) { return 1u << (static_cast<unsigned>(layer) & 31u); }

    uint32_t mMask = 1; // layer 0
};

} // namespace korvanix::render
