#pragma once

namespace korvanix::render {

// The value type of a built-in material uniform, as three declares its default value.
enum class UniformKind {
    Float,
    Bool,
    Color,   // 3 components, linear working colour space
    Vec2,
    Vec3,
    Vec4,
    Mat3,    // 9 components, column-major
    Mat4,    // 16 components, column-major
    Texture, // no default (null)
    Array,   // light arrays and the like, filled by the renderer (empty default)
};

} // namespace korvanix::render
