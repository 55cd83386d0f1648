#pragma once
// The commands a page may invoke on the host. There is one, `greet`, with one string argument "name";
// every other command name is refused. Neither the start page nor the engine invokes it: it is the
// host's documented command surface, kept so that an embedder sees the same answers.
// Stateless; any thread may call it.

#include <string>
#include <string_view>

#include "engine/core/Value.h"

namespace korvanix {

struct HostCommandResult {
    bool ok = false;
    Value value;       // the reply when ok
    std::string error; // why the command was refused when not ok
};

class HostCommands {
public:
    // "Hello, <name>! You've been greeted from C++!"
    static std::string greet(std::string_view name);

    // Runs `command` with its argument object, e.g. invoke("greet", {"name": "abc"}).
    static HostCommandResult invoke(std::string_view command, const Value& args);
};

} // namespace korvanix
