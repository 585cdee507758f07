#!/usr/bin/env bash
# Compiler launcher for the Objective-C++ sources of the check: compiles each one as for arm64,
# where BOOL is a bool (STAND_IN_ARM64; syntax only), then as for x86_64, where BOOL is a signed
# char, which writes the object. A source that relies on either width fails one of the two.
#   usage (by CMake): both_bool_widths.sh <compiler> <arguments...>
set -uo pipefail

source=
previous=
for argument in "$@"; do
  [ "$previous" = -c ] && source=$argument
  previous=$argument
done

if ! "$@" -DSTAND_IN_ARM64 -fsyntax-only; then
  echo "apple-check: $source does not compile against the stand-in as for arm64 (BOOL is bool)" >&2
  exit 1
fi
if ! "$@"; then
  echo "apple-check: $source does not compile against the stand-in as for x86_64 (BOOL is signed char)" >&2
  exit 1
fi
