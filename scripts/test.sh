#!/usr/bin/env bash
# Builds everything and runs every test: the optimised build, then AddressSanitizer +
# UndefinedBehaviorSanitizer (clang, with short fuzzer runs), then ThreadSanitizer; each preset's
# tests include the npm package's client against that preset's helper. Then the helper is built
# for X11 and tested on a real desktop against real applications. Last, the npm package is packed
# with the X11 and simulated-desktop builds' binaries as its prebuilt ones, installed into an
# empty project (nothing is built there) and used as CommonJS, ES module and TypeScript hosts
# would, on the simulated desktop and, inside an X11 session, on the real one. The Wayland test
# desktop (headless sway) is checked to run real GTK and Qt clients.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
failed=()
for preset in default asan tsan; do
  echo "== $preset" >&2
  start=$(date +%s)
  if cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs" &&
     ctest --preset "$preset" -j "$jobs"; then
    echo "== $preset passed in $(( $(date +%s) - start )) s" >&2
  else
    echo "== $preset FAILED after $(( $(date +%s) - start )) s" >&2
    failed+=("$preset")
  fi
done
echo "== x11" >&2
start=$(date +%s)
if cmake --preset x11 >/dev/null && cmake --build --preset x11 -j "$jobs" &&
   bash scripts/x11-session.sh ctest --preset x11; then
  echo "== x11 passed in $(( $(date +%s) - start )) s" >&2
else
  echo "== x11 FAILED after $(( $(date +%s) - start )) s" >&2
  failed+=(x11)
fi
echo "== wayland session" >&2
start=$(date +%s)
if bash tests/wayland/session_test.sh; then
  echo "== wayland session passed in $(( $(date +%s) - start )) s" >&2
else
  echo "== wayland session FAILED after $(( $(date +%s) - start )) s" >&2
  failed+=(wayland-session)
fi
echo "== package" >&2
start=$(date +%s)
if KESTRIO_PREBUILD_FROM="$PWD/build/x11" KESTRIO_PREBUILD_SIMULATED_FROM="$PWD/build/default" \
   bash scripts/x11-session.sh node --test npm/kestrio-native/test/packed-install.test.js; then
  echo "== package passed in $(( $(date +%s) - start )) s" >&2
else
  echo "== package FAILED after $(( $(date +%s) - start )) s" >&2
  failed+=(package)
fi
if [ ${#failed[@]} -ne 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
