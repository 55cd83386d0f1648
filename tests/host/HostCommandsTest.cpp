/*
 * Checks that invoke runs "greet" with an object holding a string name and returns ok with a
 * string reply, and that it refuses other commands, a differently cased name, a missing or
 * non-string name and a non-object argument. Each refusal has a non-empty error and an undefined
 * value.
 */
#include "host/HostCommands.h"

#include <gtest/gtest.h>

namespace korvanix {
namespace {

TEST(HostCommandsTest, GreetRepliesWithTheName) {
    auto result = HostCommands::invoke("greet", Value::object({{"name", "abc"}}));
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.value.isString());
    const std::string& reply = result.value.asString();
    EXPECT_TRUE(reply.starts_with("Hello, abc! You've been greeted from ")) << reply;
    EXPECT_TRUE(reply.ends_with("!")) << reply;
    // The reply through invoke and the direct greet call give the same text for the same name.
    EXPECT_EQ(reply, HostCommands::greet("abc"));
    // The name is taken verbatim, braces and all.
    EXPECT_EQ(HostCommands::greet("{} {0}"), "Hello, {} {0}! You've been greeted from C++!");
}

TEST(HostCommandsTest, UnknownCommandsAndBadArgumentsAreRefused) {
    struct Case {
        std::string_view command;
        Value args;
    };
    // Command names match case-sensitively, so "Greet" is refused just as the unknown "open" is.
    const Case cases[] = {
        {"open", Value::object({{"name", "abc"}})},
        {"Greet", Value::object({{"name", "abc"}})},
        {"", Value::object()},
        {"greet", Value::object()},
        {"greet", Value::object({{"name", 42}})},
        {"greet", Value()},
    };
    for (const auto& c : cases) {
        auto result = HostCommands::invoke(c.command, c.args);
        EXPECT_FALSE(result.ok) << c.command << " " << c.args.toJson();
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(result.value.isUndefined());
    }
    // The refusal of an unknown command names that command, even when the arguments are undefined.
    EXPECT_NE(HostCommands::invoke("open", Value()).error.find("open"), std::string::npos);
}

} // namespace
} // namespace korvanix
