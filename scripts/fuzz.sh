#!/usr/bin/env bash
# Builds a libFuzzer target from fuzz/ with clang-14 (ASan + UBSan) and runs it.
# Usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]    e.g. scripts/fuzz.sh PackageReaderFuzz 600
# The build goes to $KORVANIX_FUZZ_BUILD_DIR (default build-fuzz); the growing corpus to <build>/corpus/TARGET,
# crashing inputs to <build>/artifacts/TARGET/. Seeds come from fuzz/corpus/TARGET/. Every crashing input
# found becomes a regression fixture beside the tests of the code it crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
dir=${KORVANIX_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DKORVANIX_FUZZ=ON -DKORVANIX_BUILD_TESTS=OFF \
    -DKORVANIX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --target "$target" -j"${KORVANIX_JOBS:-2}"
mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
seeds=()
[ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
exec "$dir/bin/$target" -max_total_time="$seconds" -artifact_prefix="$dir/artifacts/$target/" -print_final_stats=1 \
  "$@" "$dir/corpus/$target" "${seeds[@]}"
