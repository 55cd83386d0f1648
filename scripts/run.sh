#!/usr/bin/env bash
# Builds the player and plays its built-in game. Without a display it plays headless for a few seconds
# and writes a screenshot. Extra arguments go to korvanix-player.
set -euo pipefail
cd "$(dirname "$0")/.."
# The first build compiles the whole engine (minutes on a small machine): say so, and let the build tool's
# own progress lines show that it is moving.
echo "Building the player in build/ (the first build takes a few minutes; later ones only rebuild what changed)..."
bash scripts/build.sh build -DKORVANIX_BUILD_TESTS=OFF -DKORVANIX_BUILD_BENCH=OFF
echo "Build finished."
player=build/bin/korvanix-player
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot=${KORVANIX_SCREENSHOT:-$PWD/out/quorrin.png}
  mkdir -p "$(dirname "$shot")"
  echo "No display found: playing the built-in game headless for 3 seconds."
  "$player" --headless --frames 180 --screenshot "$shot" "$@"
  echo "Screenshot written to $shot"
else
  exec "$player" "$@"
fi
