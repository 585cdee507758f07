#!/usr/bin/env bash
# Configures a CMake project on Linux the way a Mac configures it: the Darwin platform (APPLE,
# Objective-C++, the macOS branches of our CMake lists) with clang. There is no SDK: the sysroot
# is this machine's own root, where clang looks anyway. Nothing here can be linked, so checks of
# the compilers only compile. The build machine's system version comes from fake-mac/sw_vers,
# and the environment that a Mac would read is cleared.
#   usage: configure_as_mac.sh <source dir> <build dir> [cmake arguments...]
# CLANG and CLANGXX name the compilers (default clang and clang++).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=${1:?source dir}
build_dir=${2:?build dir}
shift 2

resolve() {  # a compiler's full path: a cross build does not search PATH for it
  command -v "$1" || { echo "configure_as_mac.sh: $1 not found" >&2; exit 1; }
}
clang=$(resolve "${CLANG:-clang}")
clangxx=$(resolve "${CLANGXX:-clang++}")

PATH="$here/fake-mac:$PATH" env -u MACOSX_DEPLOYMENT_TARGET -u CMAKE_OSX_ARCHITECTURES \
  -u SDKROOT -u CMAKE_GENERATOR \
  cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_SYSTEM_NAME=Darwin -DCMAKE_OSX_SYSROOT=/ \
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
  -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" \
  -DCMAKE_OBJCXX_COMPILER="$clangxx" \
  -DCMAKE_INSTALL_NAME_TOOL="$(command -v true)" \
  "$@"
