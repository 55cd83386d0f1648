/*
 * Parses an item's five prefixed sampling fields into a TextureSampling and copies it onto the
 * item's texture. The constructor reads all five fields, and updateEvent then re-parses just the
 * one that changed. Each change rewrites the texture's whole sampling and flags it for upload.
 * Unknown values fall back to a default with a warning.
 */
#include "engine/content/MappingSetup.h"

#include "engine/content/Item.h"
#include "engine/core/Logger.h"

namespace korvanix {

namespace {
// Warnings show strings as they are and any other value as JSON, so a number 4 prints as 4.
std::string text(const Value& v) { return v.isString() ? v.asString() : v.toJson(); }
} // namespace

TextureWrap parseWrapMode(const Value& value) {
    // A non-string value reads as the empty string, which matches no name, so it takes the default
    // and logs a warning.
    const std::string v = value.stringOr("");
    if (v == "Repeat") return TextureWrap::Repeat;
    if (v == "Clamp to edge") return TextureWrap::ClampToEdge;
    if (v == "Mirrored repeat") return TextureWrap::MirroredRepeat;
    logWarn("Invalid wrap mode: {}. Defaulting to Repeat.", text(value));
    return TextureWrap::Repeat;
}

TextureFilter parseFilterMode(const Value& value) {
    const std::string v = value.stringOr("");
    if (v == "Nearest") return TextureFilter::Nearest;
    if (v == "Nearest, Mipmap nearest") return TextureFilter::NearestMipmapNearest;
    if (v == "Nearest, Mipmap linear") return TextureFilter::NearestMipmapLinear;
    if (v == "Linear") return TextureFilter::Linear;
    if (v == "Linear, Mipmap nearest") return TextureFilter::LinearMipmapNearest;
    if (v == "Linear, Mipmap linear") return TextureFilter::LinearMipmapLinear;
    logWarn("Invalid filter model: {}. Defaulting to Linear.", text(value));
    return TextureFilter::Linear;
}

int parseAnisotropy(const Value& value) {
    const std::string v = value.stringOr("");
    if (v == "1x") return 1;
    if (v == "2x") return 2;
    if (v == "4x") return 4;
    if (v == "8x") return 8;
    if (v == "16x") return 16;
    logWarn("Invalid anisotropy value: {}. Defaulting to 1x", text(value));
    return 1;
}

MappingSetup::MappingSetup(std::string prefix, const Item& item, std::shared_ptr<ItemTexture> texture)
    : mPrefix(std::move(prefix)), mTexture(std::move(texture)) {
    // With prefix "base" the fields read are "baseWrapS", "baseWrapT", "baseMagFilter",
    // "baseMinFilter" and "baseAnisotropy".
    mSampling.wrapS = parseWrapMode(item.getFieldValue(mPrefix + "WrapS"));
    mSampling.wrapT = parseWrapMode(item.getFieldValue(mPrefix + "WrapT"));
    mSampling.magFilter = parseFilterMode(item.getFieldValue(mPrefix + "MagFilter"));
    mSampling.minFilter = parseFilterMode(item.getFieldValue(mPrefix + "MinFilter"));
    mSampling.anisotropy = parseAnisotropy(item.getFieldValue(mPrefix + "Anisotropy"));
    copyToTexture();
}

bool MappingSetup::updateEvent(const std::string& field, const Value& value) {
    // Fields that do not start with the prefix are rejected. With prefix "base", the field
    // "baseMinFilter" leaves the setting "MinFilter", while a field equal to the prefix leaves an
    // empty setting and returns false below.
    if (field.compare(0, mPrefix.size(), mPrefix) != 0) return false;
    const std::string setting = field.substr(mPrefix.size());
    if (setting == "WrapS") {
        mSampling.wrapS = parseWrapMode(value);
    } else if (setting == "WrapT") {
        mSampling.wrapT = parseWrapMode(value);
    } else if (setting == "MagFilter") {
        mSampling.magFilter = parseFilterMode(value);
    } else if (setting == "MinFilter") {
        mSampling.minFilter = parseFilterMode(value);
    } else if (setting == "Anisotropy") {
        mSampling.anisotropy = parseAnisotropy(value);
    } else {
        return false;
    }
    copyToTexture();
    return true;
}

void MappingSetup::copyToTexture() {
    // Without a texture the settings are only kept in mSampling.
    if (!mTexture) return;
    mTexture->sampling = mSampling;
    mTexture->needsUpdate = true;
}

} // namespace korvanix
