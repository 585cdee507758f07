#!/usr/bin/env bash
# A walk through the helper on a real Mac, for a maintainer: builds it (macos preset), starts it,
# sends each command in turn and says what to look for. Lines the host sends are marked
# "host>", lines the helper writes "helper>". Some steps wait for Enter so that you can set up
# the desktop (a TextEdit document, a selection, a key press) first.
#
# Run it from Terminal: macOS then asks Terminal's permission (the responsible process), not the
# helper's. Inside the host's bundle the prompts name the host instead (docs/macos.md). The script
# sends no Apple events to other applications, so it causes no Automation prompt of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(uname -s)" != Darwin ]; then
  echo "macos-smoke.sh needs a Mac; on Linux run scripts/demo.sh" >&2
  exit 1
fi

cmake --preset macos >/dev/null
cmake --build --preset macos --target kestrio-mac-helper
helper=build/macos/main/kestrio-mac-helper

work=$(mktemp -d)
mkfifo "$work/in"
"$helper" <"$work/in" >"$work/out" &
helper_pid=$!
exec 3>"$work/in"
# $! is tail's own pid (sed reads it through the process substitution and ends with it), so the
# trap can stop it; a pipeline's $! would be sed's and leave tail -f behind.
tail -n +1 -f "$work/out" > >(sed -u 's/^/  helper> /') &
tailer=$!
finish() {
  exec 3>&- || true
  # End of input ends the helper; one that does not end within 5 s is stopped.
  for _ in $(seq 50); do kill -0 "$helper_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  kill "$tailer" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

n=0
# send '<"cmd" and arguments, without braces>': sends one command line and waits up to 5 s for
# its reply. A reply that does not come is reported, and the walk goes on.
send() {
  n=$((n + 1))
  local line="{\"id\":\"$n\",$1}"
  echo "  host>   $line"
  echo "$line" >&3
  for _ in $(seq 50); do
    if grep -q "\"id\":\"$n\"" "$work/out"; then
      sleep 0.3
      return 0
    fi
    sleep 0.1
  done
  echo "   (no reply to $n within 5 s: note it, and go on)"
}
# The last reply's value of a string key; empty when there is none.
reply_string() {
  grep "\"id\":\"$n\"" "$work/out" | tail -1 |
    sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" || true
}
step() { printf '\n== %s\n   Look for: %s\n' "$1" "$2"; }
pause() { read -r -p "   $1 [Enter] " _ </dev/tty; }

step "hello and ping" 'the hello line {"type":"hello","pid":N}, then {"pong":true}'
send '"cmd":"ping"'

step "permissions" '"accessibility" true (else grant it and run again), "microphone", "keyMonitorRunning": false'
send '"cmd":"permissions"'
if grep "\"id\":\"$n\"" "$work/out" | grep -q '"accessibility":false'; then
  send '"cmd":"request-accessibility"'
  echo "   Accessibility is off: the system's prompt leads to Privacy & Security > Accessibility."
  echo "   Switch it on for Terminal, then run this script again."
  exit 1
fi

step "request-microphone" 'the first time, a microphone prompt for Terminal, the responsible process, with Terminal'"'"'s own usage text (not the helper'"'"'s); the reply "granted" or "denied" comes when you answer'
send '"cmd":"request-microphone"'
pause "Answer the prompt if one is shown, then"

open -a TextEdit
pause "Make a new TextEdit document, type a line, select one word in it, leave TextEdit frontmost, then come back here and"
echo "   Click TextEdit now: the next command runs in 2 s."
sleep 2
step "context" '"accessibility": true, the TextEdit application keys, "editable" evidence and a "focusTargetId"'
send '"cmd":"context"'
target=$(reply_string focusTargetId)
echo "   focusTargetId: ${target:-<none: was TextEdit frontmost?>}"

step "selection" '"selectedText" with the word you selected'
send '"cmd":"selection"'

step "field-context" "the document's text and the selection's range"
send '"cmd":"field-context"'

step "dictation-context" '"focusTargetId" equal to the one above and "context" with the text around the caret; {} means the target changed'
send "\"cmd\":\"dictation-context\",\"phase\":\"input\",\"expectedTargetId\":\"$target\""

step "watch-keys with a binding" '{"running": true} and "key-monitor" "started"; holding Control+Option+K gives "keys" events and the K does not reach TextEdit'
send '"cmd":"configure-key-monitor","capturedBindings":[["Control","Option","K"]]'
send '"cmd":"watch-keys"'
pause "Click into TextEdit, hold Control+Option+K, release it, type a few other keys, come back and"
step "a tap the system takes away (docs/macos.md)" 'within 2 s "re-enabled", or "tap-create-failed" and "stopped"; note which, and whether Control+Option+K still works'
pause "Switch Terminal off and on again under Privacy & Security > Accessibility, wait 3 s, try the hotkey, come back and"
send '"cmd":"stop-keys"'

echo "earlier clipboard" | pbcopy
pause "Click at the end of the TextEdit text (nothing selected), come back here and"
echo "   Click TextEdit now: the insertion starts in 2 s."
sleep 2
send '"cmd":"context"'
target=$(reply_string focusTargetId)
step "insert-text into TextEdit" '{"inserted": true, "precheckMs", "readWaitMs"}: the text appears in TextEdit, and a moment later the clipboard is back to "earlier clipboard"'
send "\"cmd\":\"insert-text\",\"text\":\"Hello from the helper.\",\"expectedTargetId\":\"$target\""
sleep 1
echo "   Clipboard now: $(pbpaste)"

step "watch-system-bar" '{"occupied": ...} for the bottom strip of the main display, then a "system-bar" event whenever the Dock moves, hides or shows'
# Asked rather than looked up: asking Finder would send it Apple events (an Automation prompt).
read -r -p "   The main display's size in points, as System Settings > Displays shows it [1440 900]: " \
  width height </dev/tty || true
[[ "${width:-}" =~ ^[0-9]+$ ]] || width=1440
[[ "${height:-}" =~ ^[0-9]+$ ]] || height=900
send "\"cmd\":\"watch-system-bar\",\"x\":0,\"y\":$((height - 120)),\"width\":$width,\"height\":120"
pause "Toggle Dock hiding (Option+Command+D) twice and watch the events, then"

textedit_pid=$(pgrep -x TextEdit | head -1 || true)
step "anchor-bounds" "the bounds of TextEdit's front window in screen points (top-left origin)"
send "\"cmd\":\"anchor-bounds\",\"pid\":${textedit_pid:-0}"

step "end of input" "the helper exits with status 0"
exec 3>&-
wait "$helper_pid" && echo "   exit status 0" || echo "   exit status $?"
