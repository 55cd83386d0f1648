#pragma once
// Content-security digests of an HTML page's inline scripts, computed at build time.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanix {

// Standard Base64 with padding.
std::string base64Encode(std::span<const uint8_t> data);

// The texts of the page's inline scripts (script elements without a "src" attribute), in page order,
// exactly as they stand between the start tag and "</script".
std::vector<std::string_view> inlineScripts(std::string_view html);

// "'sha256-" + Base64(SHA-256(script)) + "'".
std::string cspSourceDigest(std::string_view script);

// One digest per inline script of the page.
std::vector<std::string> cspDigestsForHtml(std::string_view html);

} // namespace korvanix
