#include "host/LinkOpener.h"

#include "engine/core/Logger.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

TEST(LinkOpenerTest, AllowListMatchesOnlyMailTelephoneAndWebLinks) {
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com", true},
        {"http://example.com/path?q=1#x", true},
        {"https://a.b", true},
        {"mailto:someone@example.com", true},
        {"tel:5551234", true},
        {"tel:12", true},
        // The pattern needs a word character right after the scheme and at least one character more.
        {"https://", false},
        {"https://a", false},
        {"https:///etc/passwd", false},
        {"https://-rf", false},
        {"tel:+15551234", false},
        {"mailto:", false},
        // Anchored at the start and case-sensitive.
        {" https://example.com", false},
        {"HTTPS://example.com", false},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"", false},
        // Control characters never belong to a clicked link.
        {"https://example.com\nrm -rf /", false},
        {"https://example.com\r", false},
        {std::string_view("https://example.com\0x", 21), false},
        {"https://example.com/\x7f", false},
        // Spaces and shell characters are harmless: the URL is one argument, no shell involved.
        {"https://example.com/a b;$(x)", true},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkOpener::isAllowed(c.url), c.allowed) << "'" << c.url << "'";
}

TEST(LinkOpenerTest, RefusedLinkIsLoggedAndNotOpened) {
    LogCapture log;
    EXPECT_FALSE(LinkOpener::open("file:///etc/passwd"));
    EXPECT_EQ(log.countAt(LogLevel::Warn), 1u);
    EXPECT_TRUE(log.contains("file:///etc/passwd"));
}

} // namespace
} // namespace korvanix
