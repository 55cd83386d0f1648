#pragma once
// Opens links with the system's default handler, limited to the host's allow-list: a URL is opened
// only when it matches "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" and holds no control characters
// (line breaks and the like are never part of a link a user clicked, and the pattern would let them
// through after its first characters). The opening itself is engine/platform's SystemOpener: no shell.
// Any thread may call these.

#include <string_view>

namespace korvanix {

class LinkOpener {
public:
    static bool isAllowed(std::string_view url);

    // Opens an allowed URL; a refused one is logged. Returns whether the system handler was started.
    static bool open(std::string_view url);
};

} // namespace korvanix
