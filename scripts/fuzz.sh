#!/usr/bin/env bash
# Builds libFuzzer targets from fuzz/ with clang-14 (ASan + UBSan) and runs each with several random seeds, one
# run after another, so that one lucky seed does not hide what another finds.
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS] [libFuzzer options...]
#   scripts/fuzz.sh PackageReaderFuzz 600    600 s of PackageReaderFuzz, shared out among the seeds
#   scripts/fuzz.sh all 120                  every target in fuzz/, 120 s each
# Seeds: KORVANIX_FUZZ_SEEDS (default "1 2 3 4"); each run gets SECONDS / number of seeds (at least 1 s).
# The build goes to $KORVANIX_FUZZ_BUILD_DIR (default build-fuzz); the growing corpus to <build>/corpus/TARGET,
# crashing inputs to <build>/artifacts/TARGET/. Seed inputs come from fuzz/corpus/TARGET/, which also keeps the
# inputs that once failed as regression fixtures: every run replays them first. The script stops at the first
# run that fails and exits with its status.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-all}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
dir=${KORVANIX_FUZZ_BUILD_DIR:-build-fuzz}
read -r -a seeds <<< "${KORVANIX_FUZZ_SEEDS:-1 2 3 4}"
[ ${#seeds[@]} -gt 0 ] || { echo "KORVANIX_FUZZ_SEEDS is empty" >&2; exit 2; }

if [ "$target" = all ]; then
  targets=()
  for source in fuzz/*Fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("$name")
  done
else
  targets=("$target")
fi

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DKORVANIX_FUZZ=ON -DKORVANIX_BUILD_TESTS=OFF \
    -DKORVANIX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --target "${targets[@]}" -j"${KORVANIX_JOBS:-2}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
per_run=$(( seconds / ${#seeds[@]} ))
[ "$per_run" -ge 1 ] || per_run=1
for name in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$name" "$dir/artifacts/$name"
  inputs=("$dir/corpus/$name")
  [ -d "fuzz/corpus/$name" ] && inputs+=("fuzz/corpus/$name")
  for seed in "${seeds[@]}"; do
    echo "== $name, seed $seed, $per_run s"
    "$dir/bin/$name" -seed="$seed" -max_total_time="$per_run" -artifact_prefix="$dir/artifacts/$name/" \
      -print_final_stats=1 "$@" "${inputs[@]}"
  done
done
