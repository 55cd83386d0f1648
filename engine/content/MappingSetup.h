#pragma once
// The sampling settings of a texture that an item owns, read from five fields named with a prefix
// (prefix + "WrapS", "WrapT", "MagFilter", "MinFilter", "Anisotropy") and kept in step with them. The
// renderer maps these enums onto its GL sampler state. Main thread only.

#include "engine/core/Value.h"

#include <any>
#include <memory>
#include <string>

namespace korvanix {

class Item;

enum class TextureWrap { Repeat, ClampToEdge, MirroredRepeat };
enum class TextureFilter { Nearest, NearestMipmapNearest, NearestMipmapLinear, Linear, LinearMipmapNearest, LinearMipmapLinear };

struct TextureSampling {
    TextureWrap wrapS = TextureWrap::Repeat;
    TextureWrap wrapT = TextureWrap::Repeat;
    TextureFilter magFilter = TextureFilter::Linear;
    TextureFilter minFilter = TextureFilter::LinearMipmapLinear;
    int anisotropy = 1;
    bool operator==(const TextureSampling&) const = default;
};

// A texture as items hand it around: its sampling settings, an upload flag, and the renderer's object.
struct ItemTexture {
    TextureSampling sampling;
    bool needsUpdate = false;
    std::any handle; // the renderer's texture, opaque here
};

// "Repeat", "Clamp to edge", "Mirrored repeat"; anything else is Repeat with the warning
// "Invalid wrap mode: <v>. Defaulting to Repeat."
TextureWrap parseWrapMode(const Value& value);
// "Nearest", "Nearest, Mipmap nearest", ... ; anything else is Linear with "Invalid filter model: <v>. ..."
TextureFilter parseFilterMode(const Value& value);
// "1x" ... "16x"; anything else is 1 with "Invalid anisotropy value: <v>. Defaulting to 1x".
int parseAnisotropy(const Value& value);

class MappingSetup {
public:
    // Reads the item's five fields and copies them to the texture (flagging it for upload).
    MappingSetup(std::string prefix, const Item& item, std::shared_ptr<ItemTexture> texture);

    const std::string& prefix() const { return mPrefix; }
    const TextureSampling& sampling() const { return mSampling; }
    const std::shared_ptr<ItemTexture>& texture() const { return mTexture; }
    // A change of one of the prefix's fields updates that setting and copies again; other fields are ignored.
    // True when the field was one of this setup's.
    bool updateEvent(const std::string& field, const Value& value);

private:
    void copyToTexture();
    std::string mPrefix;
    TextureSampling mSampling;
    std::shared_ptr<ItemTexture> mTexture;
};

} // namespace korvanix
