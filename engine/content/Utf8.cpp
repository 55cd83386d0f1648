/*
 * Turns raw bytes into well-formed UTF-8. Input that validates is returned as a view of itself.
 * Otherwise it is rebuilt in the caller's scratch string: each well-formed sequence is copied, and
 * one replacement is appended for every ill-formed subpart that sequenceLength reports.
 */
#include "engine/content/Utf8.h"

#include <simdjson.h>

namespace korvanix {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `subpart` set to the bytes to replace.
size_t sequenceLength(std::string_view s, size_t i, size_t& subpart) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    size_t need;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // These narrowed first-continuation bounds reject overlong three- and four-byte forms and
        // surrogates, and cap four-byte sequences at the Unicode maximum.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        subpart = 1;
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        // Input that ends mid-sequence is also ill-formed: E2 82 at the very end gives subpart 2,
        // so both bytes become one replacement.
        if (i + k >= s.size()) {
            subpart = k;
            return 0;
        }
        unsigned char c = byte(i + k);
        unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        // Only the lead byte and the continuations already accepted are replaced; the offending
        // byte is re-examined as a new start. For E0 A0 41, subpart 2 covers E0 A0, and then 41 is
        // copied.
        if (c < lo || c > hi) {
            subpart = k;
            return 0;
        }
    }
    return need + 1;
}

} // namespace

std::string_view decodeUtf8(std::string_view bytes, std::string& scratch) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (simdjson::validate_utf8(bytes.data(), bytes.size())) return bytes;
    scratch.clear();
    scratch.reserve(bytes.size() + 16);
    for (size_t i = 0; i < bytes.size();) {
        size_t subpart = 0;
        size_t length = sequenceLength(bytes, i, subpart);
        if (length) {
            scratch.append(bytes.substr(i, length));
            i += length;
        } else {
            scratch.append(kReplacement);
            i += subpart;
        }
    }
    return scratch;
}

} // namespace korvanix
