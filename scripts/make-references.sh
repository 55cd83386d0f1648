#!/usr/bin/env bash
# Regenerates the three.js r182 reference renders in tests/parity/references/ (pictures and frame times).
# Installs what only this needs, when it is missing: Debian's chromium and the npm package playwright-core (into
# third_party_npm/, without touching its package.json). No browser is ever downloaded: playwright-core drives
# /usr/bin/chromium. CI never runs this; it compares against the committed pictures.
#
#   scripts/make-references.sh [--frames N] [--scene NAME ...] [--times-only]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ ! -x /usr/bin/chromium ]; then
  echo "make-references: installing Debian's chromium"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends chromium
fi

if [ ! -f third_party_npm/node_modules/three/package.json ]; then
  echo "make-references: three@0.182.0 is missing: run scripts/setup.sh first" >&2
  exit 1
fi

if [ ! -f third_party_npm/node_modules/playwright-core/package.json ]; then
  echo "make-references: installing playwright-core from npm"
  (cd third_party_npm && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-save --no-audit --no-fund --silent playwright-core)
fi

exec node tests/parity/make-references.mjs "$@"
