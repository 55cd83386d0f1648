/*
 * Checks a URL against the allow-list and, when it passes, hands it to the system opener; a
 * refused URL is only logged.
 */
#include "host/LinkOpener.h"

#include "engine/core/Logger.h"
#include "engine/platform/SystemOpener.h"

#include <algorithm>
#include <regex>
#include <string>

namespace korvanix {

bool LinkOpener::isAllowed(std::string_view url) {
    static const std::regex kPattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
    bool hasControl = std::ranges::any_of(url, [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    return !hasControl && std::regex_search(url.begin(), url.end(), kPattern);
}

bool LinkOpener::open(std::string_view url) {
    if (!isAllowed(url)) {
        logWarn("Refused to open '{}': not an allowed link.", url);
        return false;
    }
    return openWithSystemHandler(std::string(url));
}

} // namespace korvanix
