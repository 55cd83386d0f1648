// korvanix-player: plays the built-in game, or the package named on the command line.

#include "engine/core/Logger.h"
#include "engine/facade/VersionInfo.h"
#include "host/CommandLine.h"
#include "host/PlayerApp.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace korvanix;
    CommandLineResult parsed = CommandLine::parse(argc, argv);
    if (!parsed.ok()) {
        std::fprintf(stderr, "korvanix-player: %s\nTry 'korvanix-player --help' for the options.\n",
                     parsed.error.c_str());
        return 2;
    }
    const PlayerOptions& options = parsed.options;
    if (options.help) {
        std::fputs(CommandLine::usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", packageVersionInfo().toJson().c_str());
        return 0;
    }
    if (options.logLevel) Logger::instance().setLevel(*options.logLevel);
    return runPlayer(options);
}
