#!/usr/bin/env bash
# Installs every Debian and npm dependency the project uses, on Debian 12 as root.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # toolchain
  g++ clang-14 libclang-rt-14-dev cmake ninja-build ccache pkg-config git
  # the layering check (scripts/check_layers.py)
  python3
  # window, GL, input, audio device
  libsdl2-dev libegl-dev libgles-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 xvfb xauth
  # maths, scripting, physics, GUI, navigation
  libglm-dev liblua5.4-dev lua-messagepack libbullet-dev libimgui-dev librecast-dev
  # models, images, video, audio codecs
  libtinygltf-dev libdraco-dev libmeshoptimizer-dev libassimp-dev libstb-dev libavif-dev libwebp-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libmpg123-dev libvorbis-dev
  # fonts and 2D drawing
  libfreetype-dev libharfbuzz-dev libcairo2-dev fonts-dejavu-core
  # data formats, compression, storage
  libsqlite3-dev libyaml-cpp-dev libmuparser-dev zlib1g-dev libbrotli-dev libdeflate-dev libfmt-dev
  libsimdjson-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # looking at pictures, reference renders
  imagemagick
)
# Node.js and npm build reference data; a machine that has them from elsewhere keeps its own.
command -v node >/dev/null || DEBIAN_PACKAGES+=(nodejs)
command -v npm >/dev/null || DEBIAN_PACKAGES+=(npm)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: Debian packages present"
fi

# three.js r182: its GLSL shader library is embedded at build time and it renders the reference images.
if [ ! -f third_party_npm/node_modules/three/package.json ] ||
   ! grep -q '"version": "0.182.0"' third_party_npm/node_modules/three/package.json; then
  echo "setup: installing three@0.182.0 from npm"
  mkdir -p third_party_npm
  (cd third_party_npm && npm install --no-audit --no-fund --silent three@0.182.0)
else
  echo "setup: three@0.182.0 present"
fi
