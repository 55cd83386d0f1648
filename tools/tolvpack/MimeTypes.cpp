/*
 * Maps asset file names to a content type and a MIME type using one fixed table, and maps MIME
 * types back to an extension. Both lookups scan kAssetTypes from the top and stop at the first
 * match, so the table order settles MIME types that several extensions share.
 */
#include "tools/tolvpack/MimeTypes.h"

#include <algorithm>
#include <cctype>

namespace korvanix::tolvpack {

namespace {

// One table row: an extension with its leading dot, a content type and a MIME type.
struct AssetType {
    std::string_view extension, type, mimeType;
};
// The first extension listed for a MIME type is the one extraction uses.
constexpr AssetType kAssetTypes[] = {
    {".lua", "Script", "text/x-lua"},          {".png", "Image", "image/png"},
    {".jpg", "Image", "image/jpeg"},           {".jpeg", "Image", "image/jpeg"},
    {".avif", "Image", "image/avif"},          {".heic", "Image", "image/heif"},
    {".heif", "Image", "image/heif"},          {".hdr", "HDR Image", "image/vnd.radiance"},
    {".mp3", "Audio", "audio/mpeg"},           {".ogg", "Audio", "audio/ogg"},
    {".wav", "Audio", "audio/wav"},            {".glb", "Mesh", "model/gltf-binary"},
    {".obj", "Mesh", "model/obj"},             {".ply", "Mesh", "model/ply"},
    {".fbx", "Mesh", "model/fbx"},             {".drc", "Mesh", "model/draco"},
    {".usdz", "Mesh", "model/vnd.usdz+zip"},   {".splat", "Gaussian Splats", "model/splat"},
    {".ttf", "Font", "font/ttf"},              {".otf", "Font", "font/otf"},
    {".mp4", "Video", "video/mp4"},            {".webm", "Video", "video/webm"},
    {".vert", "Vertex Shader", "text/x-glsl"}, {".frag", "Pixel Shader", "text/x-glsl"},
    {".yaml", "GridMap", "text/x-yaml"},       {".yml", "GridMap", "text/x-yaml"},
    {".zip", "Archive", "application/zip"},    {".bin", "Binary", "application/octet-stream"},
};

} // namespace

// The name is lowercased byte by byte, so "Photo.JPG" matches ".jpg" and gives Image and
// image/jpeg. Matching uses the suffix only: "a.tar.zip" is an Archive. On false, type and
// mimeType are left unchanged.
bool assetTypeForFile(std::string_view fileName, std::string& type, std::string& mimeType) {
    std::string name(fileName);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const AssetType& asset : kAssetTypes) {
        if (name.ends_with(asset.extension)) {
            type = asset.type;
            mimeType = asset.mimeType;
            return true;
        }
    }
    return false;
}

// The match is exact and case-sensitive. "image/jpeg" gives ".jpg" because that row comes before
// ".jpeg", and "text/x-glsl" gives ".vert".
std::string_view extensionForMimeType(std::string_view mimeType) {
    for (const AssetType& asset : kAssetTypes)
        if (asset.mimeType == mimeType) return asset.extension;
    return {};
}

} // namespace korvanix::tolvpack
