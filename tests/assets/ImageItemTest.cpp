/*
 * Tests the image decoder on every supported format, on half-float conversion and on malformed
 * bytes. It then tests the image item loaded through AssetTestEngine: decoding on the pool or on
 * the main thread, colour-space changes, HDR environment maps, failures, and levels of detail.
 * Test images are encoded in memory with stb and libwebp. The bad inputs are shared by the decoder
 * and item tests, so both see the same failures. Item tests call settle() after loading because a
 * decode on the pool finishes only as the loop turns.
 */
#include "engine/assets/ImageDecoder.h"
#include "engine/assets/ImageItem.h"
#include "engine/core/EventNames.h"
#include "tests/assets/AssetTestSupport.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <cmath>

namespace korvanix::assets {
namespace {

using testing::AssetTestEngine;
using testing::encodePng;
using testing::imageRecord;
using testing::solidPng;

// A 3 x 2 image whose every texel differs: row 0 (top) red, green, blue; row 1 white, black, grey.
const std::vector<uint8_t> kAsymmetric = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                                          255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255};

// Adapts stb's write-to-callback encoders: writer receives the appending callback and the output
// vector as context, and every chunk stb emits is appended in order.
std::vector<uint8_t> collect(auto writer) {
    std::vector<uint8_t> out;
    writer([](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }, &out);
    return out;
}

std::vector<uint8_t> encodeWebpLossless(int width, int height, const std::vector<uint8_t>& rgba) {
    uint8_t* output = nullptr;
    // libwebp allocates the encoded buffer; it is copied into the vector and then released with
    // WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    std::vector<uint8_t> out(output, output + size);
    WebPFree(output);
    return out;
}

std::vector<uint8_t> encodeHdr(int width, int height, const std::vector<float>& rgb) {
    return collect([&](auto fn, void* ctx) { stbi_write_hdr_to_func(fn, ctx, width, height, 3, rgb.data()); });
}

TEST(ImageDecoderTest, DecodesEveryFormatWithRowsTopFirst) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageFormat format;
        int tolerance; // lossy formats
    };
    // Both cases are lossless, so the tolerance is 0 and each byte must match kAsymmetric exactly.
    const std::vector<Case> cases = {
        {"PNG", encodePng(3, 2, kAsymmetric), ImageFormat::Png, 0},
        {"WebP", encodeWebpLossless(3, 2, kAsymmetric), ImageFormat::WebP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedImage image = decodeImage(c.bytes);
        EXPECT_EQ(image.format, c.format);
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        EXPECT_FALSE(image.halfFloat);
        ASSERT_EQ(image.texels.size(), kAsymmetric.size());
        for (size_t i = 0; i < kAsymmetric.size(); ++i) EXPECT_NEAR(image.texels[i], kAsymmetric[i], c.tolerance) << i;
    }
}

TEST(ImageDecoderTest, JpegKeepsTopRowFirst) {
    // A 16 x 16 JPEG, top half white, bottom half black: lossy, but the halves stay where they were.
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) rgb.insert(rgb.end(), 3, uint8_t(y < 8 ? 255 : 0));
    auto bytes = collect([&](auto fn, void* ctx) { stbi_write_jpg_to_func(fn, ctx, 16, 16, 3, rgb.data(), 95); });
    DecodedImage image = decodeImage(bytes);
    EXPECT_EQ(image.format, ImageFormat::Jpeg);
    // Texels are RGBA. (2 * 16 + 8) * 4 is the red byte of row 2, column 8, in the white half; (13
    // * 16 + 8) * 4 is the red byte of row 13, in the black half.
    EXPECT_GT(image.texels[(2 * 16 + 8) * 4], 240);
    EXPECT_LT(image.texels[(13 * 16 + 8) * 4], 15);
    EXPECT_EQ(image.texels[3], 255); // opaque alpha added
}

TEST(ImageDecoderTest, RadianceFilesBecomeHalfFloatRgba) {
    const std::vector<float> rgb = {0.5f, 2.0f, 16.0f, 1.0f, 0.25f, 0.0f};
    DecodedImage image = decodeImage(encodeHdr(2, 1, rgb));
    EXPECT_EQ(image.format, ImageFormat::Hdr);
    ASSERT_TRUE(image.halfFloat);
    // Two pixels of four half-floats, two bytes each, make 16 bytes.
    ASSERT_EQ(image.texels.size(), 2u * 4 * 2);
    const auto* halves = reinterpret_cast<const uint16_t*>(image.texels.data());
    // RGBE keeps 8 bits of mantissa per pixel's shared exponent: exact for these values.
    EXPECT_FLOAT_EQ(halfToFloat(halves[0]), 0.5f);
    EXPECT_FLOAT_EQ(halfToFloat(halves[1]), 2.0f);
    EXPECT_FLOAT_EQ(halfToFloat(halves[2]), 16.0f);
    // Index 3 is the first pixel's added alpha, 1.0; index 4 starts the second pixel.
    EXPECT_FLOAT_EQ(halfToFloat(halves[3]), 1.0f);
    EXPECT_FLOAT_EQ(halfToFloat(halves[4]), 1.0f);
    EXPECT_FLOAT_EQ(halfToFloat(halves[5]), 0.25f);
}

TEST(ImageDecoderTest, HalfFloatConversionRoundsToNearestEven) {
    EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(floatToHalf(-2.0f), 0xc000);
    // 65504 is the largest finite half.
    EXPECT_EQ(floatToHalf(65504.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(1e6f), 0x7c00);           // overflow: infinity
    EXPECT_EQ(floatToHalf(5.960464477539063e-8f), 0x0001); // smallest subnormal
    // 1 + 1/2048 lies halfway between 0x3c00 and 0x3c01 and rounds to the even mantissa 0x3c00. 1
    // + 3/2048 lies halfway between 0x3c01 and 0x3c02 and rounds up to the even 0x3c02.
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048), 0x3c00);    // halfway: to even
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048), 0x3c02);
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::nanf("")))));
}

// A valid PNG whose header claims another size (stb does not check chunk CRCs, as browsers do not either).
std::vector<uint8_t> pngClaiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = solidPng(4, 4, 1, 2, 3);
    // PNG stores width and height big-endian in the IHDR chunk at byte offsets 16 and 20. Shifting
    // by 24, 16, 8 and 0 writes the most significant byte first, so 100000 becomes 00 01 86 A0.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    return png;
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
};

std::vector<BadInput> badInputs() {
    std::vector<uint8_t> png = solidPng(64, 64, 10, 20, 30);
    // Keeping only the first half cuts off part of the PNG's data; the WebP loses its last ten
    // bytes.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<uint8_t> webp = encodeWebpLossless(3, 2, kAsymmetric);
    webp.resize(webp.size() - 10);
    // Each reason is a substring that the error message must contain, not the whole message.
    return {
        {"empty", {}, "empty"},
        {"garbage", std::vector<uint8_t>(100, 0x42), "unknown image format"},
        {"truncated PNG", truncated, "cannot decode the PNG"},
        {"truncated WebP", webp, "WebP"},
        {"PNG claiming 100,000 x 100,000", pngClaiming(100000, 100000), "exceeds the limit"},
        {"PNG claiming 0 x 4", pngClaiming(0, 4), "invalid image size"},
        {"Radiance header only", std::vector<uint8_t>{'#', '?', 'R', 'A', 'D', 'I', 'A', 'N', 'C', 'E', '\n'}, "Radiance"},
    };
}

TEST(ImageDecoderTest, BadInputFailsWithAReason) {
    for (const auto& c : badInputs()) {
        SCOPED_TRACE(c.name);
        try {
            decodeImage(c.bytes);
            // This is reached only if decodeImage returned. An exception of another type escapes
            // the try and fails the test as well.
            ADD_FAILURE() << "decoded";
        } catch (const ImageDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// --- ImageItem --------------------------------------------------------------------------------------------

std::shared_ptr<ImageItem> loadImage(AssetTestEngine& engine, const PreparedItemPtr& item, Value options = Value::object()) {
    auto loading = engine.loading.loadAs("test", item, {"Image", "HDRImage"}, std::move(options));
    return std::dynamic_pointer_cast<ImageItem>(engine.run(loading));
}

void settle(AssetTestEngine& engine, const std::shared_ptr<Item>& item) {
    // The decode runs on the pool; its result comes back through the loop.
    for (int i = 0; i < 2000 && (item->state() == ItemState::Created || item->state() == ItemState::None); ++i) {
        engine.loop.runOnce(1);
    }
    for (int i = 0; i < 10; ++i) engine.loop.runOnce();
}

TEST(ImageItemTest, DecodesOnThePoolIntoAFlippedSrgbTexture) {
    LogCapture log;
    AssetTestEngine engine;
    korvanix::testing::RecordSet records({imageRecord("img", "Checker", "Image", Object{{"Encoding", "sRGB"}})});
    engine.files["img"] = encodePng(3, 2, kAsymmetric);
    auto image = loadImage(engine, records.get("img"));
    ASSERT_TRUE(image);
    settle(engine, image);
    ASSERT_TRUE(image->texture()) << image->error();
    EXPECT_EQ(image->getType(), "Texture");
    EXPECT_TRUE(image->isReadyForUse());
    EXPECT_EQ(image->state(), ItemState::Finished);
    const auto& t = *image->texture();
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(t.data, kAsymmetric); // rows top first ...
    EXPECT_TRUE(t.flipY);           // ... flipped on upload: uv (0, 0) is the bottom-left texel
    EXPECT_EQ(t.colorSpace, render::kSrgbColorSpace);
    EXPECT_EQ(t.mapping, render::TextureMapping::UV);
    // Three by two texels of four bytes each make 24 bytes.
    EXPECT_DOUBLE_EQ(image->getGpuMemUsage(), 3 * 2 * 4);
}

TEST(ImageItemTest, EncodingChangesSwitchTheColourSpaceAndAnnounceIt) {
    AssetTestEngine engine(false); // without a pool the decode runs on the main thread
    korvanix::testing::RecordSet records({imageRecord("img", "Checker", "Image", Object{{"Encoding", "sRGB"}})});
    engine.files["img"] = solidPng(2, 2, 1, 2, 3);
    auto image = loadImage(engine, records.get("img"));
    ASSERT_TRUE(image && image->texture());
    int updates = 0;
    image->on(events::ItemObjectUpdated, [&] { ++updates; });
    const int version = image->texture()->version();
    engine.notify("img", "Encoding", Value("Linear"));
    EXPECT_EQ(image->texture()->colorSpace, render::kLinearSrgbColorSpace);
    EXPECT_GT(image->texture()->version(), version);
    EXPECT_EQ(updates, 1);
    engine.notify("img", "Encoding", Value("Linear")); // no change, no announcement
    EXPECT_EQ(updates, 1);
    // The lookup takes Encoding names directly: "SRGB" maps to sRGB and "Gamma" to no colour
    // space.
    EXPECT_EQ(image->getEncoding(Value("SRGB")), render::kSrgbColorSpace);
    EXPECT_EQ(image->getEncoding(Value("Gamma")), render::kNoColorSpace);
}

TEST(ImageItemTest, HdrImagesAsEnvironmentMapsAreEquirectangularHalfFloat) {
    AssetTestEngine engine;
    korvanix::testing::RecordSet records({imageRecord("sky", "Sky", "HDR Image")});
    // Four by two pixels, three floats each, all 3.0, so the first half read back must be 3.0.
    engine.files["sky"] = encodeHdr(4, 2, std::vector<float>(4 * 2 * 3, 3.0f));
    auto image = loadImage(engine, records.get("sky"), Value::object({{"isEnvironmentMap", true}}));
    ASSERT_TRUE(image);
    settle(engine, image);
    ASSERT_TRUE(image->texture()) << image->error();
    const auto& t = *image->texture();
    EXPECT_EQ(t.type, render::TextureDataType::HalfFloat);
    EXPECT_EQ(t.mapping, render::TextureMapping::EquirectangularReflection);
    EXPECT_EQ(t.colorSpace, render::kLinearSrgbColorSpace);
    EXPECT_FALSE(t.generateMipmaps);
    EXPECT_FLOAT_EQ(halfToFloat(reinterpret_cast<const uint16_t*>(t.data.data())[0]), 3.0f);
}

TEST(ImageItemTest, BadFilesLogOneErrorNamingTheItemAndSettleWithoutTexture) {
    for (const auto& c : badInputs()) {
        SCOPED_TRACE(c.name);
        // A new log capture and engine for each case keep the single-error count from adding up
        // across cases.
        LogCapture log;
        AssetTestEngine engine;
        korvanix::testing::RecordSet records({imageRecord("bad", "Broken Poster")});
        engine.files["bad"] = c.bytes;
        auto image = loadImage(engine, records.get("bad"));
        ASSERT_TRUE(image);
        settle(engine, image);
        EXPECT_EQ(image->state(), ItemState::Error);
        EXPECT_FALSE(image->texture());
        EXPECT_FALSE(image->getTexture());
        EXPECT_EQ(log.countAt(LogLevel::Error), 1u);
        EXPECT_TRUE(log.contains("Failed to load image 'Broken Poster' (bad)"));
        // The loading manager counts it as settled: waiting for the whole load ends.
        engine.loading.evaluateReadiness();
        EXPECT_TRUE(engine.loading.isAllFinishedForUse());
    }
}

TEST(ImageItemTest, ItemsWithoutFileHaveNoLevelsAndNoTexture) {
    AssetTestEngine engine;
    // Made with modelRecord rather than imageRecord, so the record has no filesize or hash and the
    // item has no file to load.
    Value record = korvanix::testing::modelRecord("nofile", "Empty", "Image", {});
    korvanix::testing::RecordSet records({record});
    auto image = loadImage(engine, records.get("nofile"));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->lodLevels().empty());
    EXPECT_FALSE(image->hasMoreLodLevels());
    EXPECT_FALSE(image->texture());
    EXPECT_DOUBLE_EQ(image->getGpuMemUsage(), 0);
}

Value lodRecord() {
    Value record = imageRecord("sky", "Sky", "HDR Image");
    record["properties"] = Value::object({{"width", "1024"}, {"height", "512"}});
    // Three "lod" attachments with query params 0, 1 and 2; the record's width and height
    // properties give the full size, 1024 × 512.
    record["attachments"] = Value::array({
        Value::object({{"name", "lod"}, {"queryParam", 0}, {"hash", "a0"}}),
        Value::object({{"name", "lod"}, {"queryParam", 1}, {"hash", "a1"}}),
        Value::object({{"name", "lod"}, {"queryParam", 2}, {"hash", "a2"}}),
    });
    return record;
}

TEST(ImageItemTest, GpuMemoryOfLevelsFollowsTheirScale) {
    LogCapture log;
    AssetTestEngine engine(false);
    korvanix::testing::RecordSet records({lodRecord()});
    // Built directly rather than loaded, so no file is fetched and the item never has a texture.
    ImageItem image(records.get("sky"), &engine, LodMode::StartLowAndIncrement);
    // Attachment 0 is not a level: attachment 2, attachment 1, the full file.
    ASSERT_EQ(image.lodLevels().size(), 3u);
    // Level 0 is an eighth of each side, 128 × 64 × 4 = 32768 bytes; level 2 is the full 1024 ×
    // 512 × 4 = 2097152.
    EXPECT_DOUBLE_EQ(image.getGpuMemUsage(size_t(0)), 1024.0 / 8 * 512 / 8 * 4);
    EXPECT_DOUBLE_EQ(image.getGpuMemUsage(size_t(1)), 131072); // 1024/4 x 512/4 x 4
    EXPECT_DOUBLE_EQ(image.getGpuMemUsage(size_t(2)), 1024.0 * 512 * 4);
    EXPECT_DOUBLE_EQ(image.getGpuMemUsage(), 0); // no texture yet
    // With StartLowAndIncrement, the next level reported is level 1 at 131072 bytes, while
    // LowestThenHighest reports the full size.
    EXPECT_DOUBLE_EQ(image.getNextLodLevelGpuMemUsage(), 131072);
    try {
        // Index 3 equals the level count, one past the last level.
        image.getGpuMemUsage(size_t(3));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid LOD Level: 3. Object has 3 LOD Levels");
    }
    ImageItem lowThenHigh(records.get("sky"), &engine, LodMode::LowestThenHighest);
    EXPECT_DOUBLE_EQ(lowThenHigh.getNextLodLevelGpuMemUsage(), 1024.0 * 512 * 4);

    Value bare = lodRecord();
    bare["properties"] = Value::object();
    bare["_id"] = "bare";
    korvanix::testing::RecordSet other({bare});
    ImageItem withoutSize(other.get("bare"), &engine);
    // Without width and height properties the level sizes come out as 0.
    EXPECT_DOUBLE_EQ(withoutSize.getGpuMemUsage(size_t(0)), 0);
}

TEST(ImageItemTest, StepsUpItsLevelsLoadingTheMatchingAttachment) {
    AssetTestEngine engine;
    engine.lodMode = LodMode::StartLowAndIncrement;
    korvanix::testing::RecordSet records({lodRecord()});
    // Each level has its own size, 2 × 1, 4 × 2 and 8 × 4, so the texture's width shows which file
    // was decoded. The keys follow addItemToCache's "id?lod=N" form.
    engine.files["sky?lod=2"] = encodeHdr(2, 1, std::vector<float>(6, 1.0f));
    engine.files["sky?lod=1"] = encodeHdr(4, 2, std::vector<float>(24, 1.0f));
    engine.files["sky"] = encodeHdr(8, 4, std::vector<float>(96, 1.0f));
    auto image = loadImage(engine, records.get("sky"));
    ASSERT_TRUE(image);
    settle(engine, image);
    ASSERT_TRUE(image->texture());
    EXPECT_EQ(image->texture()->width, 2);
    EXPECT_EQ(image->state(), ItemState::Alive); // more levels to come
    int updates = 0;
    image->on(events::ItemObjectUpdated, [&] { ++updates; });
    // Each step fetches the next attachment and announces the new texture once.
    image->increaseLodLevel();
    settle(engine, image);
    EXPECT_EQ(image->texture()->width, 4);
    EXPECT_EQ(updates, 1);
    image->increaseLodLevel();
    settle(engine, image);
    EXPECT_EQ(image->texture()->width, 8);
    EXPECT_FALSE(image->hasMoreLodLevels());
    // The full file, under the bare id, is asked for last.
    EXPECT_EQ(engine.requests, (std::vector<std::string>{"sky?lod=2", "sky?lod=1", "sky"}));
}

} // namespace
} // namespace korvanix::assets
