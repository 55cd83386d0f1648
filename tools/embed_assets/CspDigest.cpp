/*
 * Finds the inline scripts of an HTML page and turns each one into a CSP source hash expression.
 * findIgnoringCase locates "<script" and "</script" regardless of case, and hasSrcAttribute drops
 * scripts that name a file. Each remaining text is hashed with SHA-256 and Base64-encoded. The
 * scan is a light text search, not a full HTML parse.
 */
#include "tools/embed_assets/CspDigest.h"

#include "engine/core/Sha256.h"

#include <algorithm>
#include <cctype>

namespace korvanix {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

size_t findIgnoringCase(std::string_view text, std::string_view needle, size_t from) {
    // A start position past the end is clamped to the end, so the search returns npos instead of
    // reading out of range.
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          needle.begin(), needle.end(), [](char a, char b) { return lower(a) == lower(b); });
    return it == text.end() ? std::string_view::npos : static_cast<size_t>(it - text.begin());
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// The slash counts as a separator, so "/" between attributes splits their names.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; }

// True when the start tag's attribute list has an attribute named "src" (names, not values, count).
bool hasSrcAttribute(std::string_view attributes) {
    size_t i = 0;
    const size_t n = attributes.size();
    while (i < n) {
        while (i < n && isSpace(attributes[i])) ++i;
        size_t nameStart = i;
        while (i < n && !isSpace(attributes[i]) && attributes[i] != '=') ++i;
        std::string_view name = attributes.substr(nameStart, i - nameStart);
        if (name.size() == 3 && lower(name[0]) == 's' && lower(name[1]) == 'r' && lower(name[2]) == 'c') return true;
        while (i < n && isSpace(attributes[i]) && attributes[i] != '/') ++i;
        if (i < n && attributes[i] == '=') {
            ++i;
            while (i < n && isSpace(attributes[i])) ++i;
            // A quoted value is skipped through its closing quote, so "src" inside a value such as
            // title="src" is not taken for a name.
            if (i < n && (attributes[i] == '"' || attributes[i] == '\'')) {
                char quote = attributes[i++];
                while (i < n && attributes[i] != quote) ++i;
                ++i;
            } else {
                while (i < n && !isSpace(attributes[i])) ++i;
            }
        }
        // When no name was read, one character is consumed so that the loop always advances.
        if (name.empty() && i < n) ++i; // a stray character such as a lone "="
    }
    return false;
}

} // namespace

std::string base64Encode(std::span<const uint8_t> data) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // This is the exact padded length: every started group of 3 bytes becomes 4 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = data.size() - i;
    // One or two trailing bytes are padded with zero bits, so "M" encodes as "TQ==" and "Ma" as
    // "TWE=".
    if (rest) {
        uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<std::string_view> inlineScripts(std::string_view html) {
    std::vector<std::string_view> scripts;
    size_t pos = 0;
    while ((pos = findIgnoringCase(html, "<script", pos)) != std::string_view::npos) {
        // Points just past "<script", which is 7 characters long.
        size_t nameEnd = pos + 7;
        // "<scripts>" or "<script-x>" is another element.
        if (nameEnd < html.size() && isNameChar(html[nameEnd])) {
            pos = nameEnd;
            continue;
        }
        size_t tagEnd = html.find('>', nameEnd);
        // An unclosed tag or script ends the scan; the scripts found before it are kept.
        if (tagEnd == std::string_view::npos) break;
        size_t close = findIgnoringCase(html, "</script", tagEnd + 1);
        if (close == std::string_view::npos) break;
        if (!hasSrcAttribute(html.substr(nameEnd, tagEnd - nameEnd)))
            scripts.push_back(html.substr(tagEnd + 1, close - tagEnd - 1));
        // Skips the 8 characters of "</script", so the next search starts after it.
        pos = close + 8;
    }
    return scripts;
}

std::string cspSourceDigest(std::string_view script) {
    auto digest = Sha256::hash({reinterpret_cast<const uint8_t*>(script.data()), script.size()});
    return "'sha256-" + base64Encode(digest) + "'";
}

std::vector<std::string> cspDigestsForHtml(std::string_view html) {
    std::vector<std::string> digests;
    for (auto script : inlineScripts(html)) digests.push_back(cspSourceDigest(script));
    return digests;
}

} // namespace korvanix
