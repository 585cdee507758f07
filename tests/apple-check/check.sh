#!/usr/bin/env bash
# The Apple-only sources, checked without a Mac. Configures the project as a Mac build
# (configure_as_mac.sh), so that the sources are exactly those the Mac build's CMake lists name,
# and compiles every target that has Objective-C++ in it (the platform adapter with the seam's
# common sources, the plug-in) with clang against the stand-in for the Apple declarations in
# stand-in/: warnings as errors, nullable-to-nonnull conversions included, and each Objective-C++
# source twice, with BOOL as bool (arm64) and as signed char (x86_64). Then, on the objects:
#  - every function a seam header declares and leaves to an implementation is defined;
#  - every Mac program and plug-in links as far as our own code goes: each C++ symbol of ours
#    that one of its objects uses is defined by one of them. Its objects that are the same C++
#    as on Linux (the helper's components) are taken from the Linux build.
# Last, every header of the stand-in that says anything about nullability says it of every
# pointer, as the frameworks' headers do.
#   usage: check.sh <source root> <seam_functions program> <Linux build dir>
# CLANG and CLANGXX name the compilers (default clang and clang++), APPLE_CHECK_JOBS the parallel
# compiles (default 2). APPLE_CHECK_ONLY, an extended regular expression, compiles only the
# objects whose path matches it and leaves out the checks on all objects (for showing a fault
# that one compile shows). The stand-in is for this check only; a Mac builds the same sources
# against the real frameworks.
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
seam_functions=${2:?seam_functions program}
linux_build=$(cd "${3:?Linux build dir}" && pwd)
clangxx=${CLANGXX:-clang++}
jobs=${APPLE_CHECK_JOBS:-2}
only=${APPLE_CHECK_ONLY:-}
tools="$root/tests/apple-check"
stand_in="$tools/stand-in"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mac="$work/mac"
failed=0
compile_failed=0

# The flags a Mac's clang has of its own (blocks, the Apple Objective-C runtime) or that only
# this check adds. -mmacosx-version-min means nothing to clang for Linux.
checks="-isystem $stand_in -Werror -Wno-unused-command-line-argument"
if ! bash "$tools/configure_as_mac.sh" "$root" "$mac" \
     -DCMAKE_BUILD_TYPE= -DKESTRIO_BUILD_TESTS=OFF -DKESTRIO_BUILD_BENCHMARKS=OFF \
     "-DCMAKE_CXX_FLAGS=$checks" \
     "-DCMAKE_OBJCXX_FLAGS=$checks -fblocks -fobjc-runtime=macosx-13.0 -Wnullable-to-nonnull-conversion" \
     "-DCMAKE_OBJCXX_COMPILER_LAUNCHER=bash;$tools/both_bool_widths.sh" \
     >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "apple-check: the project does not configure as a Mac build" >&2
  exit 1
fi

# Objects by the target folder (<dir>/CMakeFiles/<target>.dir) they belong to; the targets with an
# Objective-C++ source are the ones compiled here.
ninja -C "$mac" -t targets all >"$work/targets.txt"
awk -F': ' '$2 ~ /_COMPILER__/ { print $1 }' "$work/targets.txt" | sort >"$work/objects.txt"
awk -F': ' '$2 ~ /^OBJCXX_COMPILER__/ { sub(/\.dir\/.*/, ".dir/", $1); print $1 }' \
  "$work/targets.txt" | sort -u >"$work/apple-targets.txt"
if [ ! -s "$work/apple-targets.txt" ]; then
  echo "apple-check: the Mac build compiles no Objective-C++" >&2
  exit 1
fi
grep -F -f "$work/apple-targets.txt" "$work/objects.txt" >"$work/apple-objects.txt"
mapfile -t apple_objects <"$work/apple-objects.txt"
compiled=("${apple_objects[@]}")
if [ -n "$only" ]; then
  mapfile -t compiled < <(grep -E -- "$only" "$work/apple-objects.txt")
fi

if [ "${#compiled[@]}" -gt 0 ] &&
   ! ninja -C "$mac" -k 0 -j "$jobs" "${compiled[@]}" >"$work/build.log" 2>&1; then
  grep -v '^\[[0-9]*/[0-9]*\] ' "$work/build.log" >&2
  echo "apple-check: not every Apple-only source compiles against the stand-in" >&2
  failed=1
  compile_failed=1
fi

# What a link step reads: its objects and the static libraries it names (which ninja lists as
# implicit inputs), or an archive's objects.
link_inputs() {  # link_inputs <output>
  ninja -C "$mac" -t query "$1" |
    awk '/^  input:/ { inputs = 1; next } /^  [^ ]/ { inputs = 0 }
         inputs && /^    / && !/^ *\|\| / { sub(/^ +(\| )?/, ""); print }'
}
# Where an object of the Mac build is: built here, or the same object of the Linux build.
object_file() {  # object_file <object>
  if grep -qxF "$1" "$work/apple-objects.txt"; then
    echo "$mac/$1"
  else
    echo "$linux_build/$1"
  fi
}

# Only our own C++ names must be defined by our objects: those in the standard library's
# namespaces, C names (the frameworks, the C library, the Objective-C runtime) and operators come
# from the system. The scope is read from the mangled name.
read -r -d '' ours <<'AWK'
function scope(name,   length_) {
  if (substr(name, 1, 2) != "_Z") return ""
  name = substr(name, 3)
  sub(/^(T[VISTWH]|GV|GR)/, "", name)
  sub(/^Z/, "", name)
  sub(/^N/, "", name)
  sub(/^[rVK]+/, "", name)
  sub(/^[RO]/, "", name)
  if (name ~ /^S[tabsiod]/) return "std"
  if (!match(name, /^[0-9]+/)) return ""
  length_ = substr(name, 1, RLENGTH) + 0
  return substr(name, RLENGTH + 1, length_)
}
{
  s = scope($0)
  if (s != "" && s != "std" && s != "__gnu_cxx" && s != "__cxxabiv1") print
}
AWK

products=$(awk -F': ' '$2 ~ /_(EXECUTABLE|MODULE_LIBRARY|SHARED_LIBRARY)_LINKER__/ { print $1 }' \
  "$work/targets.txt")
[ -n "$only" ] && products=
for product in $products; do
  objects=()
  missing_objects=0
  for input in $(link_inputs "$product"); do
    case "$input" in
      *.a) for member in $(link_inputs "$input"); do objects+=("$(object_file "$member")"); done ;;
      *.o) objects+=("$(object_file "$input")") ;;
    esac
  done
  for object in "${objects[@]}"; do
    case "$object" in "$mac"/*) continue ;; esac
    if [ ! -e "$object" ]; then
      echo "apple-check: $object is missing: build the default preset first" >&2
      missing_objects=1
    fi
  done
  if [ "$missing_objects" -ne 0 ]; then
    failed=1
    continue
  fi
  existing=()
  for object in "${objects[@]}"; do [ -e "$object" ] && existing+=("$object"); done
  nm --defined-only "${existing[@]}" 2>/dev/null |
    awk 'NF >= 3 && $2 ~ /^[A-Zu]$/ { print $3 }' | sort -u >"$work/defined.txt"
  nm -u "${existing[@]}" 2>/dev/null | awk '$1 == "U" { print $2 }' | awk "$ours" |
    sort -u >"$work/used.txt"
  comm -23 "$work/used.txt" "$work/defined.txt" >"$work/undefined.txt"
  if [ -s "$work/undefined.txt" ]; then
    echo "apple-check: ${product##*/} would not link on a Mac; undefined:" >&2
    c++filt <"$work/undefined.txt" | sed 's/^/  /' >&2
    [ "$compile_failed" -eq 0 ] || echo "  (sources that did not compile are left out)" >&2
    failed=1
  fi
done

# Every function a seam header declares and leaves to an implementation must be defined by the
# objects compiled here.
if [ -z "$only" ]; then
  for header in "$root"/main/platform/*.h; do
    echo "#include \"platform/${header##*/}\""
  done >"$work/seam.cpp"
  if ! "$clangxx" -std=c++20 -fsyntax-only -I"$root/main" -Xclang -ast-dump=json \
       -Xclang -ast-dump-filter=platform "$work/seam.cpp" >"$work/seam.json" ||
     ! "$seam_functions" "$root/main/platform" <"$work/seam.json" >"$work/required.txt"; then
    echo "apple-check: could not list the seam's functions" >&2
    exit 1
  fi
  built=()
  for object in "${apple_objects[@]}"; do [ -e "$mac/$object" ] && built+=("$mac/$object"); done
  nm --defined-only "${built[@]}" 2>/dev/null |
    awk 'NF >= 3 && $2 ~ /^[TWV]$/ { print $3 }' | sort -u >"$work/adapter-defined.txt"
  sort -u "$work/required.txt" >"$work/required.sorted"
  comm -23 "$work/required.sorted" "$work/adapter-defined.txt" >"$work/missing.txt"
  if [ -s "$work/missing.txt" ]; then
    echo "apple-check: seam functions the macOS adapter does not define:" >&2
    c++filt <"$work/missing.txt" | sed 's/^/  /' >&2
    failed=1
  fi
fi

# The stand-in's own headers, read as ordinary headers so that clang checks them.
find "$stand_in" -name '*.h' ! -name fcntl.h | sed "s|^$stand_in/|#import <|; s|$|>|" \
  >"$work/stand-in.mm"
if ! "$clangxx" -x objective-c++ -std=c++20 -fobjc-arc -fblocks -fobjc-runtime=macosx-13.0 \
     -fsyntax-only -Wno-everything -Wnullability-completeness -Werror -I"$stand_in" \
     "$work/stand-in.mm"; then
  echo "apple-check: a stand-in header leaves a pointer's nullability unsaid" >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
if [ -n "$only" ]; then
  echo "apple-check: ${#compiled[@]} sources matching /$only/ compile for a Mac"
else
  echo "apple-check: ${#compiled[@]} sources compile for a Mac against the stand-in;" \
       "$(wc -l <"$work/required.sorted") seam functions defined; these link:" $products
fi
