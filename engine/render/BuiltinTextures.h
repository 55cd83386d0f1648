#pragma once
// The renderer's built-in textures, made without a GL context (the renderer uploads them like any other):
// - the UV test texture that objects drawn with the default material wear: engine/render/textures/uv-test.png
//   (512 x 512, sRGB, repeat on both axes, mipmapped), made by textures/make-uv-test.mjs and embedded at build
//   time; its cells are labelled A1 (texture coordinate (0, 0)) to H8 so that flipped mappings show;
// - the shadow texture of circle shadows: 256 x 256, a radial gradient from the centre with 128 stops, stop i
//   at i / 128 of the radius with the grey ((128 - i) / 128)^2 x 255;
// - the source of the default environment map: 128 x 128 opaque white (the renderer pre-filters it).
// See docs/TEXTURES.md. Main thread (the textures are renderer objects); the functions make new textures.

#include "engine/render/scene/Texture.h"

#include <cstdint>
#include <memory>
#include <span>

namespace korvanix::render {

// The embedded PNG file.
std::span<const uint8_t> uvTestPng();

std::shared_ptr<Texture> makeUvTestTexture();
std::shared_ptr<Texture> makeShadowTexture();
std::shared_ptr<Texture> makeDefaultEnvironmentSource();

} // namespace korvanix::render
