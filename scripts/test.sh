#!/usr/bin/env bash
# Builds everything and runs every test: the optimised build, then AddressSanitizer +
# UndefinedBehaviorSanitizer, then ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in default asan tsan; do
  echo "== $preset" >&2
  start=$(date +%s)
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "== $preset took $(( $(date +%s) - start )) s" >&2
done
