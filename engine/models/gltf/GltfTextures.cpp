/*
 * Builds render textures from glTF texture records and gives each material use its own view of
 * them. loadTexture picks the image source, preferring WebP or AVIF extension sources. It reads
 * the bytes from a buffer view or a data URI, decodes them and applies the sampler. The result, or
 * null after a failure, is cached in the context under source and sampler, so each combination is
 * decoded and reported at most once. textureForUse copies the cached texture when a use reads
 * another uv channel or carries a transform, which keeps those changes off the cached one.
 */
#include "engine/models/gltf/GltfTextures.h"

#include "engine/assets/ImageDecoder.h"
#include "engine/models/gltf/GltfAccessors.h"

#include <fmt/format.h>

namespace korvanix::models::gltf {

namespace {

render::TextureFilter filterOf(const Value& value, render::TextureFilter fallback) {
    // numberOr(0) turns a missing filter into 0, which matches no case, so an absent filter and
    // any unlisted code both give the fallback.
    switch (int(value.numberOr(0))) {
    case 9728: return render::TextureFilter::Nearest;
    case 9729: return render::TextureFilter::Linear;
    case 9984: return render::TextureFilter::NearestMipmapNearest;
    case 9985: return render::TextureFilter::LinearMipmapNearest;
    case 9986: return render::TextureFilter::NearestMipmapLinear;
    case 9987: return render::TextureFilter::LinearMipmapLinear;
    default: return fallback;
    }
}

render::TextureWrap wrapOf(const Value& value) {
    // A missing or unlisted wrap code falls back to Repeat.
    switch (int(value.numberOr(0))) {
    case 33071: return render::TextureWrap::ClampToEdge;
    case 33648: return render::TextureWrap::MirroredRepeat;
    default: return render::TextureWrap::Repeat;
    }
}

bool endsWithKtx2(std::string_view uri) {
    // The query string is cut off first, so "a.ktx2?v=1" still matches; only all-lowercase or
    // all-uppercase extensions match, not mixed case.
    const size_t query = uri.find('?');
    std::string_view path = uri.substr(0, query);
    return path.size() >= 5 && (path.substr(path.size() - 5) == ".ktx2" || path.substr(path.size() - 5) == ".KTX2");
}

std::string textureLabel(const Value& textureDef, const Value& sourceDef, size_t textureIndex) {
    std::string name = textureDef.get("name").stringOr(sourceDef.get("name").stringOr(""));
    // The texture's name comes first, then the image's name, then the image URI unless it is a
    // data URI; with none of these, only the index is shown, as in "texture 3".
    if (name.empty()) {
        const std::string uri = sourceDef.get("uri").stringOr("");
        if (!uri.empty() && uri.rfind("data:", 0) != 0) name = uri;
    }
    return name.empty() ? fmt::format("texture {}", textureIndex) : fmt::format("texture {} \"{}\"", textureIndex, name);
}

// The texture of a glTF texture index with its sampler (shared by every use without a transform), or null.
std::shared_ptr<render::Texture> loadTexture(GltfContext& context, size_t textureIndex) {
    const GltfDocument& doc = context.doc;
    const Value& textureDef = doc.item("textures", textureIndex, "texture");
    const Value& extensions = textureDef.get("extensions");
    // This is a copy rather than a reference, because an extension source may replace it.
    Value sourceIndex = textureDef.get("source");
    if (extensions.get("EXT_texture_webp").get("source").isNumber()) {
        sourceIndex = extensions.get("EXT_texture_webp").get("source");
    } else if (extensions.get("EXT_texture_avif").get("source").isNumber()) {
        sourceIndex = extensions.get("EXT_texture_avif").get("source");
    }
    // The key joins the source and the sampler, so texture records with the same image and the
    // same sampler share one cache entry.
    const std::string samplerKey = textureDef.get("sampler").toJson();
    const std::string cacheKey = sourceIndex.toJson() + ":" + samplerKey;
    if (auto found = context.textures.find(cacheKey); found != context.textures.end()) return found->second;
    // The null placeholder is stored before any work, so every early return below leaves a cached
    // null; later uses get null without adding a second error.
    context.textures[cacheKey] = nullptr; // a failure is reported once

    // A texture that has only a KHR_texture_basisu source has no image to fall back to, so its
    // label is built without an image definition.
    const bool basisOnly = extensions.get("KHR_texture_basisu").isObject() && sourceIndex.isUndefined();
    if (basisOnly) {
        context.errors.push_back(fmt::format("KTX2 {} skipped: KTX2 textures are not supported",
                                             textureLabel(textureDef, Value(), textureIndex)));
        return nullptr;
    }
    const Value& sourceDef = doc.item("images", sourceIndex, "image");
    const std::string label = textureLabel(textureDef, sourceDef, textureIndex);
    const std::string mimeType = sourceDef.get("mimeType").stringOr("");
    const std::string uri = sourceDef.get("uri").stringOr("");
    // KTX2 is recognised by its MIME type, by a .ktx2 path, or by a ktx2 data URI prefix.
    if (mimeType == "image/ktx2" || endsWithKtx2(uri) || uri.rfind("data:image/ktx2", 0) == 0) {
        context.errors.push_back(fmt::format("KTX2 {} skipped: KTX2 textures are not supported", label));
        return nullptr;
    }
    std::span<const uint8_t> bytes;
    // decodedUri owns the data-URI bytes that the span points into, so it has to stay alive
    // through the decode below.
    std::vector<uint8_t> decodedUri;
    try {
        // A buffer view takes precedence over the URI; a URI for which decodeDataUri yields
        // nothing is reported as outside the model and not fetched.
        if (!sourceDef.get("bufferView").isUndefined()) {
            bytes = bufferViewBytes(context, doc.index("bufferViews", sourceDef.get("bufferView"), "buffer view"));
        } else if (auto data = decodeDataUri(uri)) {
            decodedUri = std::move(*data);
            bytes = decodedUri;
        } else {
            context.errors.push_back(fmt::format("{} skipped: its image \"{}\" is not inside the model", label, uri));
            return nullptr;
        }
    } catch (const GltfError& e) {
        context.errors.push_back(fmt::format("{} skipped: {}", label, e.what()));
        return nullptr;
    }
    assets::DecodedImage image;
    try {
        image = assets::decodeImage(bytes);
    } catch (const std::exception& e) {
        context.errors.push_back(fmt::format("Couldn't load {}: {}", label, e.what()));
        return nullptr;
    }
    auto texture = std::make_shared<render::Texture>();
    texture->name = textureDef.get("name").stringOr(sourceDef.get("name").stringOr(""));
    // Unlike the label, the texture's name leaves out only data:image/ URIs.
    if (texture->name.empty() && !uri.empty() && uri.rfind("data:image/", 0) != 0) texture->name = uri;
    texture->width = image.width;
    texture->height = image.height;
    texture->format = render::TextureFormat::RGBA;
    // The format is set to RGBA for every decoded image; half-float images keep half-float texels,
    // and all others use unsigned bytes.
    texture->type = image.halfFloat ? render::TextureDataType::HalfFloat : render::TextureDataType::UnsignedByte;
    texture->data = std::move(image.texels);
    // glTF puts the uv origin at the top left, so images are not flipped.
    texture->flipY = false;
    // A texture without a sampler reads every field from the undefined value, which gives the
    // defaults passed below.
    const Value& sampler = textureDef.get("sampler").isUndefined()
                               ? undefinedValue()
                               : doc.item("samplers", textureDef.get("sampler"), "sampler");
    texture->magFilter = filterOf(sampler.get("magFilter"), render::TextureFilter::Linear);
    texture->minFilter = filterOf(sampler.get("minFilter"), render::TextureFilter::LinearMipmapLinear);
    texture->wrapS = wrapOf(sampler.get("wrapS"));
    texture->wrapT = wrapOf(sampler.get("wrapT"));
    // Mipmaps are generated only when the minification filter samples mip levels; Nearest and
    // Linear read level 0 alone.
    texture->generateMipmaps =
        texture->minFilter != render::TextureFilter::Nearest && texture->minFilter != render::TextureFilter::Linear;
    texture->needsUpdate();
    // Replaces the null placeholder with the finished texture.
    context.textures[cacheKey] = texture;
    return texture;
}

} // namespace

// Copies the sampler, uv-transform and image settings one field at a time, then calls needsUpdate
// on the copy, as loadTexture does for a new texture.
std::shared_ptr<render::Texture> cloneTexture(const render::Texture& source) {
    auto copy = std::make_shared<render::Texture>();
    copy->name = source.name;
    copy->mapping = source.mapping;
    copy->channel = source.channel;
    copy->colorSpace = source.colorSpace;
    copy->isVideo = source.isVideo;
    copy->wrapS = source.wrapS;
    copy->wrapT = source.wrapT;
    copy->magFilter = source.magFilter;
    copy->minFilter = source.minFilter;
    copy->generateMipmaps = source.generateMipmaps;
    copy->anisotropy = source.anisotropy;
    copy->flipY = source.flipY;
    copy->compare = source.compare;
    copy->width = source.width;
    copy->height = source.height;
    copy->format = source.format;
    copy->type = source.type;
    copy->data = source.data;
    copy->isCube = source.isCube;
    copy->offset = source.offset;
    copy->repeat = source.repeat;
    copy->center = source.center;
    copy->rotation = source.rotation;
    copy->matrixAutoUpdate = source.matrixAutoUpdate;
    copy->matrix = source.matrix;
    copy->needsUpdate();
    return copy;
}

std::shared_ptr<render::Texture> textureForUse(GltfContext& context, const Value& textureInfo,
                                               std::string_view colorSpace) {
    if (!textureInfo.isObject()) return nullptr;
    // Anything other than an object yields null; the index is resolved through the document.
    const size_t textureIndex = context.doc.index("textures", textureInfo.get("index"), "texture");
    std::shared_ptr<render::Texture> texture = loadTexture(context, textureIndex);
    if (!texture) return nullptr;
    const std::optional<size_t> texCoord = asIndex(textureInfo.get("texCoord"));
    // A texCoord of 0, or none at all, keeps the shared texture. Larger values are clamped to
    // channel 3, so texCoord 5 gives channel 3.
    if (texCoord && *texCoord > 0) {
        texture = cloneTexture(*texture);
        texture->channel = int(std::min<size_t>(*texCoord, 3));
    }
    const Value& transform = textureInfo.get("extensions").get("KHR_texture_transform");
    // The transform is applied only when the document lists KHR_texture_transform among the
    // extensions it uses.
    if (context.doc.extensionUsed("KHR_texture_transform") && transform.isObject()) {
        const std::optional<size_t> transformTexCoord = asIndex(transform.get("texCoord"));
        // A transform that names the channel already in use and sets no offset, rotation or scale
        // changes nothing, so the current texture is kept, whether shared or already copied.
        const bool unchanged = (!transformTexCoord || int(*transformTexCoord) == texture->channel) &&
                               transform.get("offset").isUndefined() && transform.get("rotation").isUndefined() &&
                               transform.get("scale").isUndefined();
        if (!unchanged) {
            texture = cloneTexture(*texture);
            if (transformTexCoord) texture->channel = int(std::min<size_t>(*transformTexCoord, 3));
            const Value& offset = transform.get("offset");
            // Absent components default to 0 for the offset and to 1 for the scale, which becomes
            // repeat.
            if (offset.isArray()) texture->offset = glm::dvec2(offset.at(0).numberOr(0), offset.at(1).numberOr(0));
            if (transform.get("rotation").isNumber()) texture->rotation = transform.get("rotation").asNumber();
            const Value& scale = transform.get("scale");
            if (scale.isArray()) texture->repeat = glm::dvec2(scale.at(0).numberOr(1), scale.at(1).numberOr(1));
            texture->needsUpdate();
        }
    }
    // As three's loader, a colour map's space is set on the texture the use ends up with (shared when
    // unchanged); data maps leave it as it is.
    if (!colorSpace.empty()) texture->colorSpace = std::string(colorSpace);
    return texture;
}

} // namespace korvanix::models::gltf
