#!/usr/bin/env bash
# Compiles every Apple-only source (the platform adapter and the plug-in's window side) with
# clang as Objective-C++ with ARC and blocks, against the stand-in for the Apple declarations in
# stand-in/, and checks that the adapter defines every function the seam headers declare.
# Fails on any undeclared call, type mismatch or missing seam function.
#   usage: check.sh <source root> <seam_functions program>
# CLANGXX names the compiler (default clang++). The stand-in is for this check only; a Mac
# builds the same sources against the real frameworks.
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
seam_functions=${2:?seam_functions program}
clangxx=${CLANGXX:-clang++}
stand_in="$root/tests/apple-check/stand-in"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

common=(-std=c++20 -fobjc-arc -fblocks -fobjc-runtime=macosx-13.0 -Wall -Wextra -Wpedantic
        -Werror -isystem "$stand_in")
failed=0
jobs=${APPLE_CHECK_JOBS:-2}

# Compiles in the background, at most $jobs at a time; a failure leaves a mark in $work.
compile() {  # compile <object> <source> <flags...>
  local object=$1 source=$2
  shift 2
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  {
    if ! "$clangxx" "$@" -c "$source" -o "$object"; then
      echo "apple-check: $source does not compile against the stand-in" >&2
      touch "$work/failed"
    fi
  } &
}

# The adapter, with the seam's common sources that a Mac builds alongside it.
adapter=("$root"/main/platform/macos/*.mm)
if [ ! -e "${adapter[0]}" ]; then
  echo "apple-check: no adapter sources in $root/main/platform/macos" >&2
  exit 1
fi
n=0
for source in "${adapter[@]}"; do
  compile "$work/adapter$((n++)).o" "$source" -x objective-c++ "${common[@]}" -I"$root/main"
done
for source in "$root"/main/platform/*.cpp "$root"/main/platform/posix/*.cpp; do
  compile "$work/common$((n++)).o" "$source" -x c++ "${common[@]}" -I"$root/main"
done

# The plug-in's window side.
for source in "$root"/panel-activation/macos/*.mm; do
  compile "$work/panel$((n++)).o" "$source" -x objective-c++ "${common[@]}" \
    -I"$root/panel-activation"
done

wait
[ -e "$work/failed" ] && failed=1

# Every function a seam header declares and leaves to an implementation.
for header in "$root"/main/platform/*.h; do
  echo "#include \"platform/${header##*/}\""
done >"$work/seam.cpp"
if ! "$clangxx" -std=c++20 -fsyntax-only -I"$root/main" -Xclang -ast-dump=json \
     -Xclang -ast-dump-filter=platform "$work/seam.cpp" >"$work/seam.json" ||
   ! "$seam_functions" "$root/main/platform" <"$work/seam.json" >"$work/required.txt"; then
  echo "apple-check: could not list the seam's functions" >&2
  exit 1
fi

# Every one of them must be defined by the adapter's objects (or the common sources).
nm --defined-only "$work"/adapter*.o "$work"/common*.o 2>/dev/null |
  awk 'NF >= 3 && $2 ~ /^[TWV]$/ { print $3 }' | sort -u >"$work/defined.txt"
sort -u "$work/required.txt" >"$work/required.sorted"
comm -23 "$work/required.sorted" "$work/defined.txt" >"$work/missing.txt"
if [ -s "$work/missing.txt" ]; then
  echo "apple-check: seam functions the macOS adapter does not define:" >&2
  c++filt <"$work/missing.txt" | sed 's/^/  /' >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "apple-check: ${#adapter[@]} adapter sources and the window side compile;" \
     "$(wc -l <"$work/required.sorted") seam functions defined"
