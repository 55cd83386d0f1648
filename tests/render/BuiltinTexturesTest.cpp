#include "engine/render/BuiltinTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvanix::render {
namespace {

TEST(BuiltinTexturesTest, UvTestTextureIsTheCheckedInPng) {
    std::ifstream file(std::string(KORVANIX_SOURCE_DIR) + "/engine/render/textures/uv-test.png", std::ios::binary);
    std::vector<uint8_t> checkedIn((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto embedded = uvTestPng();
    EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), checkedIn);

    auto texture = makeUvTestTexture();
    EXPECT_EQ(texture->width, 512);
    EXPECT_EQ(texture->height, 512);
    EXPECT_EQ(texture->colorSpace, kSrgbColorSpace);
    EXPECT_EQ(texture->wrapS, TextureWrap::Repeat);
    EXPECT_EQ(texture->wrapT, TextureWrap::Repeat);
    EXPECT_TRUE(texture->flipY);
    ASSERT_EQ(texture->data.size(), 512u * 512 * 4);
    // Cell borders are white; each cell's label plate (white) sits at its top-left with black glyphs on it.
    auto texel = [&](int x, int y) { return &texture->data[(size_t(y) * 512 + x) * 4]; };
    EXPECT_EQ(texel(0, 0)[0], 255);
    EXPECT_EQ(texel(6, 6)[1], 255);
    // The bottom-left cell ("A1") differs from the top-left one ("A8"): the rows are not symmetric.
    EXPECT_NE(std::vector<uint8_t>(texel(40, 500), texel(40, 500) + 3), std::vector<uint8_t>(texel(40, 50), texel(40, 50) + 3));
}

TEST(BuiltinTexturesTest, ShadowTextureIsARadialGradientOf128Stops) {
    auto texture = makeShadowTexture();
    ASSERT_EQ(texture->width, 256);
    ASSERT_EQ(texture->height, 256);
    auto grey = [&](int x, int y) { return int(texture->data[(size_t(y) * 256 + x) * 4]); };
    EXPECT_GE(grey(128, 128), 250);                 // stop 0 at the centre: 255
    EXPECT_NEAR(grey(128 + 64, 128), 64, 2);        // stop 64: (64 / 128)^2 x 255
    EXPECT_EQ(grey(0, 0), 0);                       // past the last stop
    EXPECT_EQ(texture->data[3], 255);
}

TEST(BuiltinTexturesTest, DefaultEnvironmentSourceIsOpaqueWhite) {
    auto texture = makeDefaultEnvironmentSource();
    EXPECT_EQ(texture->width, 128);
    EXPECT_EQ(texture->mapping, TextureMapping::EquirectangularReflection);
    EXPECT_TRUE(std::all_of(texture->data.begin(), texture->data.end(), [](uint8_t v) { return v == 255; }));
}

} // namespace
} // namespace korvanix::render
