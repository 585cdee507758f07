#!/usr/bin/env bash
# Shows that the Apple sources checks catch each kind of fault they are for: copies the sources,
# breaks one thing, and expects check.sh (or gnustep.sh) to fail with the matching complaint.
#   usage: negative.sh <source root> <seam_functions program> <Linux build dir> <case>
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
seam_functions=${2:?seam_functions program}
linux_build=${3:?Linux build dir}
case_name=${4:?case}

# Each case: the file, the text to replace, its replacement, the complaints expected (extended
# regular expressions, each on some line of the output), and, for a fault that one compile
# shows, the objects to compile (APPLE_CHECK_ONLY), which leaves out the checks on all objects.
# A case may break a second file (file2, from2, to2), and may run gnustep.sh instead of
# check.sh (check=gnustep.sh).
only=
file2=
check=check.sh
case "$case_name" in
  wrong_argument)  # a C++ string where the method takes NSString*
    file=main/platform/macos/pasteboard.mm
    from='setString:string forType:forType'
    to='setString:utf8 forType:forType'
    expected=("pasteboard.mm:[0-9]+:[0-9]+: error: .*NSString")
    only=pasteboard
    ;;
  missing_function)  # a seam function the adapter no longer defines
    file=main/platform/macos/clock.mm
    from='double uptime() {'
    to='double uptimeRenamed() {'
    expected=('seam functions the macOS adapter does not define' 'platform::Clock::uptime\(\)')
    ;;
  unlisted_source)  # an adapter source the Mac build's list leaves out
    file=main/platform/macos/CMakeLists.txt
    from='  keyboard_layout.mm'
    to=''
    expected=('kestrio-mac-helper would not link on a Mac'
              'platform::keyboard_layout::commandKeyCode\(char16_t\)')
    ;;
  unlisted_common_source)  # a common seam source, declared outside the seam headers
    file=main/CMakeLists.txt
    from='  platform/posix/open_folder.cpp'
    to=''
    expected=('kestrio-mac-helper would not link on a Mac' 'platform::posix::openFolderNoFollow')
    ;;
  macro_as_scope)  # Apple's kCGNullWindowID is a macro, so it has no scope to name
    file=main/platform/macos/window_list.mm
    from='== kCGNullWindowID)'
    to='== ::kCGNullWindowID)'
    expected=('window_list.mm:[0-9]+:[0-9]+: error: expected unqualified-id')
    only=window_list
    ;;
  bool_as_bool)  # a block that takes BOOL written for Intel's signed char
    file=main/platform/macos/permissions.mm
    from='completionHandler:^(BOOL granted)'
    to='completionHandler:^(signed char granted)'
    expected=('permissions.mm:[0-9]+:[0-9]+: error: ' 'permissions.mm does not compile .* as for arm64')
    only=permissions
    ;;
  bool_as_signed_char)  # the same block written for Apple silicon's bool
    file=main/platform/macos/permissions.mm
    from='completionHandler:^(BOOL granted)'
    to='completionHandler:^(bool granted)'
    expected=('permissions.mm:[0-9]+:[0-9]+: error: ' 'permissions.mm does not compile .* as for x86_64')
    only=permissions
    ;;
  nullable_to_nonnull)  # a URL that may be nil handed to a method that takes none
    file=main/platform/macos/workspace.mm
    from='openURL:nsUrl]'
    to='openURL:[NSURL URLWithString:string]]'
    expected=('workspace.mm:[0-9]+:[0-9]+: error: implicit conversion from nullable pointer')
    only=workspace
    ;;
  incomplete_nullability)  # a stand-in out-parameter whose pointee's nullability is unsaid
    file=tests/apple-check/stand-in/ApplicationServices/ApplicationServices.h
    from='CFTypeRef _Nullable* _Nonnull value'
    to='CFTypeRef* value'
    expected=('ApplicationServices.h:[0-9]+:[0-9]+: error: pointer is missing a nullability')
    only='^$'
    ;;
  calls_terminate)  # the application ended through exit(), which the project's policy forbids
    file=main/platform/macos/application.mm
    from='[application stop:nil];'
    to='[application terminate:nil];'
    expected=("application.mm:[0-9]+:[0-9]+: error: 'terminate:' is unavailable: project policy")
    only=application
    ;;
  const_descriptor_callbacks)  # the descriptor source's context read like the run loop source's
    file=main/platform/macos/run_loop.mm
    from=$'void* retainCallout(void* info) {\n  return std::make_unique<CalloutRef>(*static_cast<const CalloutRef*>(info)).release();\n}\n\nvoid releaseCallout(void* info) {'
    to=$'const void* retainCallout(const void* info) {\n  return std::make_unique<CalloutRef>(*static_cast<const CalloutRef*>(info)).release();\n}\n\nvoid releaseCallout(const void* info) {'
    expected=("run_loop.mm:[0-9]+:[0-9]+: error: cannot initialize a member subobject of type 'void \\*\\(\\*\\)\\(void \\*\\)'"
              "run_loop.mm:[0-9]+:[0-9]+: error: cannot initialize a member subobject of type 'void \\(\\*\\)\\(void \\*\\)'")
    only=run_loop
    ;;
  shared_misreading)  # code and stand-in agree on a property AppKit does not have: only the
    # compile against GNUstep's AppKit sees it
    file=tests/apple-check/stand-in/AppKit/AppKit.h
    from='@property(readonly) pid_t processIdentifier;'
    to='@property(readonly) pid_t processID;'
    file2=main/platform/macos/workspace.mm
    from2='return {application.processIdentifier,'
    to2='return {application.processID,'
    expected=("workspace.mm:[0-9]+:[0-9]+: error: property 'processID' not found")
    only=workspace
    check=gnustep.sh
    ;;
  *)
    echo "negative.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/tests"
for entry in CMakeLists.txt cmake main panel-activation; do
  [ -e "$root/$entry" ] && cp -R "$root/$entry" "$copy/$entry"
done
cp -R "$root/tests/apple-check" "$copy/tests/apple-check"

# The break must apply, or the case would prove nothing.
break_file() {  # break_file <file> <from> <to>
  local content
  content=$(<"$copy/$1")
  if [[ "$content" != *"$2"* ]]; then
    echo "negative.sh: '$2' is no longer in $1; update this case" >&2
    exit 1
  fi
  printf '%s\n' "${content/"$2"/"$3"}" >"$copy/$1"
}
break_file "$file" "$from" "$to"
[ -n "$file2" ] && break_file "$file2" "$from2" "$to2"

if [ "$check" = gnustep.sh ]; then
  output=$(APPLE_CHECK_ONLY=$only bash "$copy/tests/apple-check/gnustep.sh" "$copy" 2>&1)
else
  output=$(APPLE_CHECK_ONLY=$only bash "$copy/tests/apple-check/check.sh" "$copy" \
    "$seam_functions" "$linux_build" 2>&1)
fi
status=$?
if [ "$status" -eq 0 ]; then
  echo "negative.sh: $check passed on a broken $file" >&2
  exit 1
fi
for pattern in "${expected[@]}"; do
  if ! grep -qE "$pattern" <<<"$output"; then
    echo "negative.sh: the check failed, but not with /$pattern/:" >&2
    echo "$output" >&2
    exit 1
  fi
done
echo "negative.sh: $case_name caught"
