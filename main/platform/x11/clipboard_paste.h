// What the clipboard learns of the paste the helper posts. Main thread only.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// Before a paste into a window that reads PRIMARY: PRIMARY offers the helper's CLIPBOARD content
// until that content leaves CLIPBOARD, and then holds again what it held before.
void offerClipboardOnPrimary();

// Before a paste into a window whose application asks a new owner for TARGETS before it takes a
// paste: returns once the client that owns `focus` has asked for the helper's current CLIPBOARD
// content's TARGETS, or after a short wait, answering TARGETS requests meanwhile (other reads
// wait for the chord).
void awaitTargetsAsked(::Window focus);

// The paste chord's key-down went out as request `serial` on the main connection, into `focus`
// (None when nothing had the focus): from then on a read by that window's client is the paste.
void notePasteChord(unsigned long serial, ::Window focus);

}  // namespace x11
