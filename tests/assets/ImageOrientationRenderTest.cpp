// An asymmetric image drawn on a quad that fills the view: with the default flipY the image appears as it is
// stored (its top row at the top of the screen, its first column on the left); without flipY it is upside down.

#include "engine/assets/ImageItem.h"
#include "engine/render/scene/Materials.h"
#include "engine/render/scene/Mesh.h"
#include "engine/render/scene/PlaneGeometry.h"
#include "tests/assets/AssetTestSupport.h"
#include "tests/render/OffscreenRenderTest.h"

namespace korvanix::assets {
namespace {

// 3 x 2: top row red, green, blue; bottom row white, black, yellow.
const std::vector<uint8_t> kImage = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                     255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 255};

class ImageOrientationRenderTest : public render::testing::OffscreenRenderTest {
protected:
    std::array<uint8_t, 3> pixel(const RgbaImage& image, int x, int y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    RgbaImage drawImage(bool flipY) {
        korvanix::assets::testing::AssetTestEngine engine;
        korvanix::testing::RecordSet records({korvanix::assets::testing::imageRecord("img", "Arrow")});
        engine.files["img"] = korvanix::assets::testing::encodePng(3, 2, kImage);
        auto loading = engine.loading.loadAs("test", records.get("img"), {"Image"},
                                             Value::object({{"flipY", flipY}, {"waitUntilFinished", true}}));
        auto image = std::dynamic_pointer_cast<ImageItem>(engine.run(loading));
        EXPECT_TRUE(image && image->texture());
        auto texture = image->texture();
        texture->magFilter = render::TextureFilter::Nearest;
        texture->minFilter = render::TextureFilter::Nearest;
        auto material = std::make_shared<render::MeshBasicMaterial>();
        material->map = texture;
        auto plane = std::make_shared<render::BufferGeometry>(render::PlaneGeometry::create(2, 2));
        mScene->add(std::make_shared<render::Mesh>(plane, material));
        return draw();
    }
};

TEST_F(ImageOrientationRenderTest, FlipYShowsTheImageAsStored) {
    RgbaImage image = drawImage(true);
    using P = std::array<uint8_t, 3>;
    EXPECT_EQ(pixel(image, 2, 2), (P{255, 0, 0}));     // top left: red
    EXPECT_EQ(pixel(image, 16, 2), (P{0, 255, 0}));    // top middle: green
    EXPECT_EQ(pixel(image, 29, 2), (P{0, 0, 255}));    // top right: blue
    EXPECT_EQ(pixel(image, 2, 29), (P{255, 255, 255})); // bottom left: white
    EXPECT_EQ(pixel(image, 16, 29), (P{0, 0, 0}));     // bottom middle: black
    EXPECT_EQ(pixel(image, 29, 29), (P{255, 255, 0})); // bottom right: yellow
}

TEST_F(ImageOrientationRenderTest, WithoutFlipYTheImageIsUpsideDown) {
    RgbaImage image = drawImage(false);
    using P = std::array<uint8_t, 3>;
    EXPECT_EQ(pixel(image, 2, 2), (P{255, 255, 255}));
    EXPECT_EQ(pixel(image, 29, 29), (P{0, 0, 255}));
}

} // namespace
} // namespace korvanix::assets
