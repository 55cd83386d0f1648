#!/usr/bin/env bash
# Builds and runs the whole test suite: the regular build, then the sanitizer build (ASan + UBSan).
# Set KORVANIX_SKIP_SANITIZERS=1 to run only the regular build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/build.sh build -DKORVANIX_BUILD_TESTS=ON -DKORVANIX_BUILD_BENCH=ON -DKORVANIX_SANITIZE=OFF
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)

if [ "${KORVANIX_SKIP_SANITIZERS:-0}" != 1 ]; then
  bash scripts/build.sh build-asan -DKORVANIX_SANITIZE=ON -DKORVANIX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # llvmpipe's rasteriser threads leave a stale dynamic-TLS entry behind at exit that LeakSanitizer's final
  # scan trips over ("Tracer caught signal 11", reproducible with the point-light parity scene). Rasterising on
  # the calling thread gives the same pixels and keeps the leak check itself working.
  export LP_NUM_THREADS=0
  # The window test is left to the regular build: unloading the GL driver with a window's context leaks inside
  # the driver (a dlclosed module LeakSanitizer cannot name, so it cannot be suppressed).
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600 -E '^WindowTest\.')
fi
