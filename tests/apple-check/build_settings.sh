#!/usr/bin/env bash
# The Mac build's settings as each top-level build gives them, configured on Linux the way a Mac
# configures them (configure_as_mac.sh): the minimum system reaches every compile and the
# helper's Info.plist, and the universal option builds both architectures only while it is on and
# the user named none.
#   usage: build_settings.sh <source root>
# CLANG and CLANGXX name the compilers (default clang and clang++).
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "build_settings: $*" >&2
  failed=1
}

configure() {  # configure <build dir> <source dir> [cmake arguments...]
  local build=$1 source=$2
  shift 2
  if ! bash "$root/tests/apple-check/configure_as_mac.sh" "$source" "$build" \
       -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKESTRIO_BUILD_TESTS=OFF \
       -DKESTRIO_BUILD_BENCHMARKS=OFF "$@" >"$build.log" 2>&1; then
    cat "$build.log" >&2
    fail "$source does not configure as a Mac build ($*)"
    return 1
  fi
}

# Every compile of the build carries <flags>, or (with "none") none of the -arch flags.
expect_compiles() {  # expect_compiles <build dir> <what> <flags|none>
  local commands total matching
  commands=$(grep '"command"' "$1/compile_commands.json")
  total=$(grep -c . <<<"$commands")
  if [ "$3" = none ]; then
    matching=$(grep -c -- ' -arch ' <<<"$commands")
    [ "$matching" -eq 0 ] || fail "$2: $matching of $total compiles still name an architecture"
  else
    matching=$(grep -cF -- " $3 " <<<"$commands")
    [ "$total" -gt 0 ] && [ "$matching" -eq "$total" ] ||
      fail "$2: $matching of $total compiles carry '$3'"
  fi
}

expect_plist_minimum() {  # expect_plist_minimum <build dir> <what> <version>
  local plist version
  plist=$(find "$1" -name 'kestrio-mac-helper-Info.plist' | head -1)
  if [ -z "$plist" ]; then
    fail "$2: no Info.plist for the helper"
    return
  fi
  version=$(grep -A1 '<key>LSMinimumSystemVersion</key>' "$plist" |
    sed -n 's|.*<string>\(.*\)</string>.*|\1|p')
  [ "$version" = "$3" ] || fail "$2: LSMinimumSystemVersion is '$version', not $3"
}

# The minimum system, by the build that is on top.
configure "$work/project" "$root" &&
  expect_compiles "$work/project" "the project" "-mmacosx-version-min=13.0" &&
  expect_plist_minimum "$work/project" "the project" 13.0
configure "$work/npm" "$root/npm/kestrio-native" &&
  expect_compiles "$work/npm" "the npm package" "-mmacosx-version-min=13.0" &&
  expect_plist_minimum "$work/npm" "the npm package" 13.0
configure "$work/plug-in" "$root/panel-activation" &&
  expect_compiles "$work/plug-in" "the plug-in alone" "-mmacosx-version-min=13.0"
configure "$work/given" "$root" -DCMAKE_OSX_DEPLOYMENT_TARGET=14.2 &&
  expect_compiles "$work/given" "a minimum the user gives" "-mmacosx-version-min=14.2" &&
  expect_plist_minimum "$work/given" "a minimum the user gives" 14.2

# The universal option, on and then off again in the same build folder.
configure "$work/universal" "$root" -DKESTRIO_UNIVERSAL=ON &&
  expect_compiles "$work/universal" "universal" "-arch arm64 -arch x86_64" &&
  configure "$work/universal" "$root" -DKESTRIO_UNIVERSAL=OFF &&
  expect_compiles "$work/universal" "universal turned off" none
configure "$work/named" "$root" -DKESTRIO_UNIVERSAL=ON -DCMAKE_OSX_ARCHITECTURES=arm64 &&
  expect_compiles "$work/named" "universal with arm64 named" "-arch arm64" &&
  if grep -q -- '-arch x86_64' "$work/named/compile_commands.json"; then
    fail "universal with arm64 named: x86_64 is built too"
  fi

[ "$failed" -eq 0 ] || exit 1
echo "build_settings: minimum system 13.0 from every top-level build; architectures as asked"
