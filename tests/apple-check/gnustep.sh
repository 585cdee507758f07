#!/usr/bin/env bash
# The Objective-C++ sources compiled a second time, against headers nobody here wrote: GNUstep's
# Foundation and AppKit (Debian's libgnustep-base-dev and libgnustep-gui-dev) in place of the
# stand-in's. A misreading of a class both share (a selector, an argument or return type, a
# constant's name) that the stand-in repeats fails here. Configures the project as a Mac build
# (configure_as_mac.sh), so that the sources are those the Mac build's CMake lists name, and
# compiles every Objective-C++ object with clang, warnings as errors.
#  - Apple-only frameworks (Core Foundation, Core Graphics, the accessibility API, Carbon,
#    AVFoundation, dispatch) still come from the stand-in: GNUstep has none of them.
#  - gnustep/apple_only.h declares what Apple has and GNUstep lacks, each from Apple's page.
#  - Debian's GNUstep is built on GCC's Objective-C runtime; clang reads GCC's <objc/*.h> with
#    the shims in gnustep/objc/ (blocks_runtime.h, runtime.h, message.h, NSObject.h), under
#    -fobjc-runtime=gnustep-2.0, the non-fragile runtime that ARC needs. Nothing is linked.
#   usage: gnustep.sh <source root>
# CLANG and CLANGXX name the compilers (default clang and clang++), APPLE_CHECK_JOBS the parallel
# compiles (default 2), GNUSTEP_HEADERS GNUstep's include folder (default /usr/include/GNUstep).
# APPLE_CHECK_ONLY, an extended regular expression, compiles only the objects whose path matches.
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
jobs=${APPLE_CHECK_JOBS:-2}
only=${APPLE_CHECK_ONLY:-}
tools="$root/tests/apple-check"
headers=${GNUSTEP_HEADERS:-/usr/include/GNUstep}

if [ ! -f "$headers/Foundation/Foundation.h" ] || [ ! -f "$headers/AppKit/AppKit.h" ]; then
  echo "gnustep.sh: no GNUstep headers in $headers (Debian: libgnustep-base-dev libgnustep-gui-dev)" >&2
  exit 1
fi
# GCC's own include folder also holds its builtin headers, which must not shadow clang's: only
# its objc/ folder is put on the path.
gcc_include=$(gcc -print-file-name=include 2>/dev/null)
if [ ! -f "$gcc_include/objc/objc.h" ]; then
  echo "gnustep.sh: GCC's Objective-C runtime headers not found (Debian: libobjc-12-dev)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mac="$work/mac"
mkdir "$work/gcc-objc"
ln -s "$gcc_include/objc" "$work/gcc-objc/objc"

# The search order decides whose header is read: the shims, GCC's runtime, GNUstep, and last the
# stand-in (only for what GNUstep does not have).
flags="-isystem $tools/gnustep -isystem $work/gcc-objc -isystem $headers -isystem $tools/stand-in"
flags+=" -include $tools/gnustep/apple_only.h -fobjc-runtime=gnustep-2.0 -fblocks"
flags+=" -fconstant-string-class=NSConstantString -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1"
flags+=" -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1 -Werror -Wno-unused-command-line-argument"
if ! bash "$tools/configure_as_mac.sh" "$root" "$mac" \
     -DCMAKE_BUILD_TYPE= -DKESTRIO_BUILD_TESTS=OFF -DKESTRIO_BUILD_BENCHMARKS=OFF \
     "-DCMAKE_OBJCXX_FLAGS=$flags" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "gnustep.sh: the project does not configure as a Mac build" >&2
  exit 1
fi

ninja -C "$mac" -t targets all |
  awk -F': ' '$2 ~ /^OBJCXX_COMPILER__/ { print $1 }' | sort >"$work/objects.txt"
mapfile -t objects <"$work/objects.txt"
if [ "${#objects[@]}" -eq 0 ]; then
  echo "gnustep.sh: the Mac build compiles no Objective-C++" >&2
  exit 1
fi
[ -n "$only" ] && mapfile -t objects < <(grep -E -- "$only" "$work/objects.txt")
if ! ninja -C "$mac" -k 0 -j "$jobs" "${objects[@]}" >"$work/build.log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$work/build.log" >&2
  echo "gnustep.sh: not every Objective-C++ source compiles against GNUstep's Foundation and AppKit" >&2
  exit 1
fi
echo "gnustep.sh: ${#objects[@]} Objective-C++ sources compile against GNUstep's Foundation and AppKit"
