// What the clipboard learns of the paste the helper posts. Main thread only.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// Before a paste into a window that reads PRIMARY: PRIMARY offers the helper's CLIPBOARD content
// until that content leaves CLIPBOARD, and then holds again what it held before.
void offerClipboardOnPrimary();

// The paste chord's key-down went out as request `serial` on the main connection, into `focus`
// (None when nothing had the focus): from then on a read by that window's client is the paste.
void notePasteChord(unsigned long serial, ::Window focus);

}  // namespace x11
