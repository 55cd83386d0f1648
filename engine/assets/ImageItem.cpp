/*
 * Turns an image item into a render texture. loadLevel fetches the item's file, decodes it on the
 * engine's worker pool, builds a texture with makeTexture and installs it. A generation counter,
 * bumped by each load and by destroy, makes a load that finishes late drop its result. Sampling
 * settings arrive through the shared ItemTexture; beforeRender copies them onto the texture, and
 * they are kept for textures of later levels. The rest estimates GPU memory per LOD level and
 * steps through levels, reloading each time.
 */
#include "engine/assets/ImageItem.h"

#include "engine/core/EventNames.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Logger.h"
#include "engine/platform/ObjectUrlRegistry.h"
#include "engine/platform/WorkerPool.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace korvanix::assets {

namespace {

// Repeat is reached by falling out of the switch (LinearMipmapLinear too, in the next function),
// so any value not listed maps to it.
render::TextureWrap toRender(TextureWrap wrap) {
    switch (wrap) {
    case TextureWrap::ClampToEdge: return render::TextureWrap::ClampToEdge;
    case TextureWrap::MirroredRepeat: return render::TextureWrap::MirroredRepeat;
    case TextureWrap::Repeat: break;
    }
    return render::TextureWrap::Repeat;
}

render::TextureFilter toRender(TextureFilter filter) {
    switch (filter) {
    case TextureFilter::Nearest: return render::TextureFilter::Nearest;
    case TextureFilter::NearestMipmapNearest: return render::TextureFilter::NearestMipmapNearest;
    case TextureFilter::NearestMipmapLinear: return render::TextureFilter::NearestMipmapLinear;
    case TextureFilter::Linear: return render::TextureFilter::Linear;
    case TextureFilter::LinearMipmapNearest: return render::TextureFilter::LinearMipmapNearest;
    case TextureFilter::LinearMipmapLinear: break;
    }
    return render::TextureFilter::LinearMipmapLinear;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Numbers pass through. Strings go through stod, which reads a leading number, so "512px" gives
// 512. Anything else, an unparsable string included, gives 0.
double propertyNumber(const Value& value) {
    if (value.isNumber()) return value.asNumber();
    if (value.isString()) {
        try {
            return std::stod(value.asString());
        } catch (const std::exception&) {
        }
    }
    return 0;
}

} // namespace

// A non-object keeps the defaults. flipY falls back to true when not given, and the two other
// flags are set only by truthy values.
ImageOptions ImageOptions::fromValue(const Value& options) {
    ImageOptions out;
    if (!options.isObject()) return out;
    out.flipY = options.get("flipY").boolOr(true);
    out.isEnvironmentMap = options.get("isEnvironmentMap").truthy();
    out.renderToTexture = options.get("renderToTexture").truthy();
    return out;
}

// Returns false and leaves the texture untouched when all five settings already match, so an
// unchanged sampling causes no re-upload.
bool applySampling(const TextureSampling& sampling, render::Texture& texture) {
    const auto wrapS = toRender(sampling.wrapS), wrapT = toRender(sampling.wrapT);
    const auto mag = toRender(sampling.magFilter), min = toRender(sampling.minFilter);
    if (texture.wrapS == wrapS && texture.wrapT == wrapT && texture.magFilter == mag && texture.minFilter == min &&
        texture.anisotropy == sampling.anisotropy) {
        return false;
    }
    texture.wrapS = wrapS;
    texture.wrapT = wrapT;
    texture.magFilter = mag;
    texture.minFilter = min;
    texture.anisotropy = sampling.anisotropy;
    texture.needsUpdate();
    return true;
}

std::shared_ptr<render::Texture> renderTextureOf(const ItemTexture* texture) {
    if (!texture) return nullptr;
    if (const auto* t = std::any_cast<std::shared_ptr<render::Texture>>(&texture->handle)) return *t;
    return nullptr;
}

std::shared_ptr<render::Texture> renderTextureOf(const std::shared_ptr<Item>& item) {
    if (auto* image = dynamic_cast<ImageItem*>(item.get())) return image->texture();
    if (auto* source = dynamic_cast<TextureSource*>(item.get())) {
        auto texture = source->getTexture();
        return renderTextureOf(texture.get());
    }
    return nullptr;
}

ImageItem::ImageItem(PreparedItemPtr item, ItemEngine* engine, std::optional<LodMode> lodMode)
    : Item(std::move(item), engine, lodMode), mItemTexture(std::make_shared<ItemTexture>()) {}

ImageItem::~ImageItem() = default;

std::shared_ptr<ItemTexture> ImageItem::getTexture() {
    if (!mTexture) return nullptr;
    return mItemTexture;
}

Promise<void> ImageItem::create(const Value& options) {
    mOptions = ImageOptions::fromValue(options);
    setState(ItemState::Created);
    auto loading = loadLevel();
    co_await loading;
}

Promise<void> ImageItem::loadLevel() {
    auto self = std::static_pointer_cast<ImageItem>(shared_from_this());
    std::weak_ptr<ImageItem> weak = self;
    // Each load takes a new generation. destroy and any later load bump it again, which marks this
    // load as stale.
    const uint64_t generation = ++mGeneration;
    PreloadOptions preload;
    preload.returnObjectUrlAlso = true;
    auto file = preloadAndReturnUrl({}, preload);
    // With no file, the item is reported ready and stays Created, with no texture.
    if (!file) {
        loadingManagerReady();
        co_return;
    }
    const std::string type = item()->type;
    if (type != "Image" && type != "HDR Image") {
        logError("Unknown item type for texture: {}", type);
        loadingManagerReady();
        co_return;
    }
    loadingManagerImport(file->objectUrl.empty() ? file->url : file->objectUrl);
    std::optional<Blob> blob = ObjectUrlRegistry::instance().resolve(file->objectUrl);
    if (!blob) {
        fail("the file's bytes are not available");
        co_return;
    }
    // The closure holds its own Blob object, so the decode works from that object rather than from
    // the registry lookup.
    std::function<DecodedImage()> decode = [bytes = *blob] { return decodeImage(bytes.bytes()); };
    DecodedImage decoded;
    try {
        WorkerPool* pool = engine() ? engine()->workerPool() : nullptr;
        auto running = runOnPoolOrHere<DecodedImage>(pool, std::move(decode));
        decoded = co_await running;
    } catch (const std::exception& e) {
        // A decode failure is reported only if this load is still the current one and the item was
        // not destroyed.
        auto alive = weak.lock();
        if (alive && generation == mGeneration && state() != ItemState::Destroyed) fail(e.what());
        co_return;
    }
    // An 8-bit file under an HDR item still loads, as an ordinary 8-bit texture, with a warning.
    if (type == "HDR Image" && !decoded.halfFloat) {
        logWarn("HDR image {} holds an 8-bit {} file", getId(), imageFormatName(decoded.format));
    }
    if (generation != mGeneration) co_return; // a newer level or a destroy took over
    loadingManagerProgress(LoadingState::DONE);
    if (state() == ItemState::Destroyed) {
        logWarn("Item was already destroyed. Freeing the texture.");
        co_return;
    }
    installTexture(makeTexture(std::move(decoded)));
    loadingManagerReady();
}

std::shared_ptr<render::Texture> ImageItem::makeTexture(DecodedImage image) const {
    auto texture = std::make_shared<render::Texture>();
    texture->name = getName();
    texture->width = image.width;
    texture->height = image.height;
    texture->format = render::TextureFormat::RGBA;
    texture->type = image.halfFloat ? render::TextureDataType::HalfFloat : render::TextureDataType::UnsignedByte;
    texture->data = std::move(image.texels);
    texture->flipY = mOptions.flipY;
    if (image.halfFloat) {
        // As three's HDR loader: linear data, linear filtering without mipmaps.
        texture->colorSpace = std::string(render::kLinearSrgbColorSpace);
        texture->minFilter = render::TextureFilter::Linear;
        texture->magFilter = render::TextureFilter::Linear;
        texture->generateMipmaps = false;
    }
    // Environment maps get equirectangular mapping and never the material sampling; beforeRender
    // skips them too.
    if (mOptions.isEnvironmentMap) {
        texture->mapping = render::TextureMapping::EquirectangularReflection;
    } else if (mSamplingSet) {
        // A new level keeps the sampling materials gave the previous texture.
        applySampling(mItemTexture->sampling, *texture);
    }
    // Applied last, so an Encoding field overrides the HDR default. An unrecognised name gives no
    // colour space.
    if (getField("Encoding")) texture->colorSpace = getEncoding();
    texture->needsUpdate();
    return texture;
}

void ImageItem::installTexture(std::shared_ptr<render::Texture> texture) {
    // The handle is set before the events, so listeners that read getTexture or the ItemTexture
    // see the new texture. The state becomes Alive between the item's own event and the bus event.
    mTexture = std::move(texture);
    mItemTexture->handle = mTexture;
    mError.clear();
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(shared_from_this()))});
    setState(ItemState::Alive);
    loadingManagerUpdateInfo();
    eventBus().emitSync(events::ItemContentUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(shared_from_this()))});
}

void ImageItem::fail(const std::string& reason) {
    mError = reason;
    logError("Failed to load image '{}' ({}): {}", getName(), getId(), reason);
    loadingManagerProgress(LoadingState::DONE);
    setState(ItemState::Error);
}

void ImageItem::destroy() {
    // Bumping the generation makes any load still decoding discard its result.
    ++mGeneration;
    mTexture.reset();
    mItemTexture->handle.reset();
    loadingManagerUpdateInfo();
    setState(ItemState::Destroyed);
}

// A nullish argument falls back to the stored field. Matching ignores case, so "sRGB" and "srgb"
// both give the sRGB space.
std::string ImageItem::getEncoding(const Value& value) const {
    const Value encoding = value.isNullish() ? getFieldValue("Encoding") : value;
    const std::string name = lower(encoding.stringOr(""));
    if (name == "linear") return std::string(render::kLinearSrgbColorSpace);
    if (name == "srgb") return std::string(render::kSrgbColorSpace);
    return std::string(render::kNoColorSpace);
}

void ImageItem::applyEncoding(const std::string& colorSpace) {
    if (!mTexture || mTexture->colorSpace == colorSpace) return;
    mTexture->colorSpace = colorSpace;
    mTexture->needsUpdate();
    emitSync(events::ItemObjectUpdated, EventArgs{std::any(std::static_pointer_cast<Item>(shared_from_this()))});
}

void ImageItem::updateEvent(const std::string& field, const Value& value, const std::string&, const Value&) {
    if (field == "Encoding") applyEncoding(getEncoding(value));
}

void ImageItem::beforeRender() {
    // Runs only when the shared ItemTexture was marked for update. The flag is cleared, so the
    // copy happens once per change, and mSamplingSet makes makeTexture reuse this sampling for
    // later levels.
    if (!mItemTexture->needsUpdate) return;
    mItemTexture->needsUpdate = false;
    mSamplingSet = true;
    if (mTexture && !mOptions.isEnvironmentMap) applySampling(mItemTexture->sampling, *mTexture);
}

// Without a level, the result is the current texture at 4 bytes per texel. With a level, it is the
// width and height props scaled per side by 1/2^(index+1). So 2048 x 1024 at index 0 gives 1024 x
// 512 x 4 = 2,097,152 bytes, and index 1 gives 524,288. An out-of-range level throws, and missing
// or non-positive props give 0.
double ImageItem::getGpuMemUsage(std::optional<size_t> level) const {
    if (!level) return mTexture ? double(mTexture->width) * double(mTexture->height) * 4 : 0;
    const auto& levels = lodLevels();
    if (*level >= levels.size()) {
        throw InvalidArgumentException("Invalid LOD Level: " + std::to_string(*level) + ". Object has " +
                                       std::to_string(levels.size()) + " LOD Levels");
    }
    const double width = propertyNumber(getPropValue("width"));
    const double height = propertyNumber(getPropValue("height"));
    if (width <= 0 || height <= 0) return 0;
    const double scale = 1.0 / std::pow(2.0, levels[*level].index + 1);
    return width * scale * height * scale * 4;
}

// The mode decides the next level: the following one, or the last one directly. Any other mode, or
// no further level, gives the current usage.
double ImageItem::getNextLodLevelGpuMemUsage() const {
    if (!hasMoreLodLevels()) return getGpuMemUsage();
    switch (lodMode()) {
    case LodMode::StartLowAndIncrement: return getGpuMemUsage(activeLodLevel() + 1);
    case LodMode::LowestThenHighest: return getGpuMemUsage(lodLevels().size() - 1);
    default: return getGpuMemUsage();
    }
}

// With no further level, or with a mode that does not step, the item is marked finished instead.
void ImageItem::increaseLodLevel() {
    if (!hasMoreLodLevels()) {
        markFinished();
        return;
    }
    if (lodMode() == LodMode::StartLowAndIncrement) {
        setActiveLodLevel(activeLodLevel() + 1);
    } else if (lodMode() == LodMode::LowestThenHighest) {
        setActiveLodLevel(lodLevels().size() - 1);
    } else {
        markFinished();
        return;
    }
    // The load is started but not awaited. The callback captures only the id, which it uses to log
    // a rejection.
    setState(ItemState::Created);
    auto loading = loadLevel();
    loading.then([id = getId()](const Settled<void>& result) {
        if (result.isRejected()) logError("Failed to load the next level of image {}", id);
    });
}

} // namespace korvanix::assets
