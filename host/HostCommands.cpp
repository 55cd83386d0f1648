/*
 * Answers host commands by name: invoke checks the command and its argument object, and greet
 * builds the reply text.
 */
#include "host/HostCommands.h"

#include <fmt/format.h>

namespace korvanix {

std::string HostCommands::greet(std::string_view name) {
    return fmt::format("Hello, {}! You've been greeted from C++!", name);
}

HostCommandResult HostCommands::invoke(std::string_view command, const Value& args) {
    if (command == "greet") {
        const Value& name = args.get("name");
        // Anything but a string for "name" is refused, and the error names the type it had.
        if (!name.isString())
            return {false, {}, fmt::format("invalid args `name` for command `greet`: expected a string, got {}",
                                           name.typeName())};
        return {true, Value(greet(name.asString())), {}};
    }
    return {false, {}, fmt::format("command {} not found", command)};
}

} // namespace korvanix
