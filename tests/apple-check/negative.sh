#!/usr/bin/env bash
# Shows that the Apple sources check catches a broken adapter: copies the sources, breaks one
# thing, and expects check.sh to fail with the matching complaint.
#   usage: negative.sh <source root> <seam_functions program> <case>
# Cases: wrong_argument (an adapter call given a C++ string where the method takes NSString*),
# missing_function (a seam function the adapter no longer defines), calls_terminate (the
# application ended with terminate:, which the project's policy header forbids).
set -uo pipefail

root=$(cd "${1:?source root}" && pwd)
seam_functions=${2:?seam_functions program}
case_name=${3:?case}

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/tests" "$copy/panel-activation"
cp -R "$root/main" "$copy/main"
cp -R "$root/tests/apple-check" "$copy/tests/apple-check"
cp -R "$root/panel-activation/macos" "$copy/panel-activation/macos"
cp "$root/panel-activation/window_seam.h" "$copy/panel-activation/"

case "$case_name" in
  wrong_argument)
    file=main/platform/macos/pasteboard.mm
    from='setString:string forType:forType'
    to='setString:utf8 forType:forType'
    expected="pasteboard.mm:[0-9]+:[0-9]+: error: .*NSString"
    ;;
  missing_function)
    file=main/platform/macos/clock.mm
    from='double uptime() {'
    to='double uptimeRenamed() {'
    expected='platform::Clock::uptime\(\)'
    ;;
  calls_terminate)
    file=main/platform/macos/application.mm
    from='[application stop:nil];'
    to='[application terminate:nil];'
    expected="application.mm:[0-9]+:[0-9]+: error: 'terminate:' is unavailable: project policy"
    ;;
  *)
    echo "negative.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac

# The break must apply, or the case would prove nothing.
if ! grep -qF "$from" "$copy/$file"; then
  echo "negative.sh: '$from' is no longer in $file; update this case" >&2
  exit 1
fi
sed -i "s/$(printf '%s' "$from" | sed 's/[][\.*^$/]/\\&/g')/$to/" "$copy/$file"

output=$(bash "$copy/tests/apple-check/check.sh" "$copy" "$seam_functions" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "negative.sh: the check passed on a broken $file" >&2
  exit 1
fi
if ! grep -qE "$expected" <<<"$output"; then
  echo "negative.sh: the check failed, but not with /$expected/:" >&2
  echo "$output" >&2
  exit 1
fi
echo "negative.sh: $case_name caught"
