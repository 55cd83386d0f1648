#pragma once
// The player's start sequence and main loop: opens the drawing surface (a window, or an off-screen surface
// with --headless), constructs the engine, runs the package and drives frames until the window closes or
// --frames is reached, then writes the --screenshot. Main thread only.

#include "host/CommandLine.h"

namespace korvanix {

// Returns the process exit code: 0 on success, 1 when the surface, the package or the screenshot failed.
int runPlayer(const PlayerOptions& options);

} // namespace korvanix
