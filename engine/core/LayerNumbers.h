#pragma once
// The layer numbers every subsystem agrees on. Objects belong to any of 32 layers (a bit mask); the project
// names the first 30, which are also the rows and columns of its collision matrix. Layers 30 and 31 belong to
// the engine: they take part in no collision, and layer 31 holds the renderer's helpers, which picking skips.

namespace korvanix::layers {

inline constexpr int kLayerBits = 32;
inline constexpr int kNamedLayerCount = 30;
inline constexpr int kHelperLayer = 31;

} // namespace korvanix::layers
