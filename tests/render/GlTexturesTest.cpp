// Texture upload: texel layouts and formats reach GL as three's WebGLTextures sends them (rows flipped for image
// textures, sRGB texels decoded by the sampler, half-float tables intact), render-target textures follow their
// size, and GL copies of dropped textures are deleted.

#include "engine/platform/HeadlessSurface.h"
#include "engine/render/GlTextures.h"
#include "engine/render/shaders/ShaderLib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvanix::render {
namespace {

class GlTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            mSurface = std::make_unique<HeadlessSurface>(HeadlessSurfaceOptions{8, 8, false});
        } catch (const HeadlessSurfaceError& e) {
            GTEST_SKIP() << e.what();
        }
        mState.reset();
    }

    // The texels of level 0 of a 2D texture, read through a framebuffer as `type` components of `format`.
    template <typename T>
    std::vector<T> readBack(GLuint texture, int width, int height, GLenum format, GLenum type, int components) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        std::vector<T> texels(size_t(width * height * components));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, format, type, texels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, mSurface->defaultFramebuffer());
        glDeleteFramebuffers(1, &fbo);
        return texels;
    }

    std::unique_ptr<HeadlessSurface> mSurface;
    GlState mState;
};

TEST_F(GlTexturesTest, ImageRowsAreFlippedAndDataTextureRowsAreNot) {
    GlTextures textures(mState);
    // 2 x 2: top row red, green; bottom row blue, white.
    const std::vector<uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto image = std::make_shared<Texture>();
    image->width = 2;
    image->height = 2;
    image->data = texels;
    image->generateMipmaps = false;
    image->needsUpdate();
    auto data = std::make_shared<DataTexture>(texels, 2, 2);

    const auto imageTexels = readBack<uint8_t>(textures.get(image), 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    const auto dataTexels = readBack<uint8_t>(textures.get(data), 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 4);
    // GL's first row is the bottom one: the image's last row, the data texture's first.
    EXPECT_EQ(std::vector<uint8_t>(imageTexels.begin(), imageTexels.begin() + 8),
              std::vector<uint8_t>(texels.begin() + 8, texels.end()));
    EXPECT_EQ(dataTexels, texels);
}

TEST_F(GlTexturesTest, SrgbTexelsGetAnSrgbFormat) {
    GlTextures textures(mState);
    auto srgb = std::make_shared<DataTexture>(std::vector<uint8_t>{188, 188, 188, 255}, 1, 1);
    srgb->colorSpace = std::string(kSrgbColorSpace);
    auto linear = std::make_shared<DataTexture>(std::vector<uint8_t>{188, 188, 188, 255}, 1, 1);
    GLint format = 0;
    mState.bindTexture(0, GL_TEXTURE_2D, textures.get(srgb));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_SRGB8_ALPHA8);
    mState.bindTexture(0, GL_TEXTURE_2D, textures.get(linear));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(format, GL_RGBA8);
}

TEST_F(GlTexturesTest, HalfFloatDfgTableArrivesIntact) {
    GlTextures textures(mState);
    const auto lut = ShaderLib::dfgLut();
    std::vector<uint8_t> bytes(lut.size_bytes());
    std::memcpy(bytes.data(), lut.data(), bytes.size());
    const int size = ShaderLib::kDfgLutSize;
    auto texture = std::make_shared<DataTexture>(bytes, size, size, TextureFormat::RG, TextureDataType::HalfFloat);
    const auto texels = readBack<uint16_t>(textures.get(texture), size, size, GL_RG, GL_HALF_FLOAT, 2);
    EXPECT_EQ(texels, std::vector<uint16_t>(lut.begin(), lut.end()));
}

TEST_F(GlTexturesTest, RenderTargetTexturesFollowTheirSizeAndDroppedTexturesAreDeleted) {
    GlTextures textures(mState);
    auto target = std::make_shared<Texture>();
    target->isRenderTargetTexture = true;
    target->width = 4;
    target->height = 2;
    const GLuint name = textures.get(target);
    ASSERT_NE(name, 0u);
    target->width = 16;
    target->height = 8;
    target->needsUpdate();
    EXPECT_EQ(textures.get(target), name);
    GLint width = 0;
    mState.bindTexture(0, GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 16);

    // A data texture without texels has no GL copy.
    EXPECT_EQ(textures.get(std::make_shared<Texture>()), 0u);

    EXPECT_EQ(textures.count(), 2u);
    target.reset();
    textures.collectGarbage();
    EXPECT_EQ(textures.count(), 0u);
    EXPECT_EQ(glIsTexture(name), GL_FALSE);
}

} // namespace
} // namespace korvanix::render
