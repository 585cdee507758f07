// The window operations the plug-in needs, one per platform message. Called only from the
// script thread inside a plug-in call, and, except isMainThread, only once that thread is known
// to be the main one; every `Window` is borrowed from the caller's view and must not be kept
// after the call returns. Apple: Objective-C runtime; Linux: an X11 display, or simulated windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrio::panel_activation::window_seam {

// An `NSWindow` (or its simulated counterpart, or on X11 the window id itself), not retained.
struct Window {
  void* object = nullptr;
};

// `NSThread.isMainThread`: the calling thread is the process's main thread (on Linux, the
// process's first thread).
bool isMainThread();

// Whether `view` points at a view this platform's windows can be reached through, found out
// without trusting the pointer. On X11 the value is a window id of the display; with the
// simulated windows only their views are.
bool isView(void* view);

// The message of the error thrown when `isView` said no: what this build accepts as a handle
// and, where it can tell, why nothing was found.
std::string unknownViewMessage();

// `[view window]`; empty when the view is not in a window. Only for a `view` that `isView`
// accepted.
std::optional<Window> windowOfView(void* view);

// `respondsToSelector:` with the selector `NSSelectorFromString(selectorName)`.
bool respondsToSelector(Window window, const char* selectorName);

// Sends a one-boolean message; only after `respondsToSelector` said yes.
void sendBool(Window window, const char* selectorName, bool value);

// Sends a message that returns a boolean and gives back its raw byte; only after
// `respondsToSelector` said yes.
std::uint8_t sendReturningBool(Window window, const char* selectorName);

// `styleMask`.
std::uint64_t styleMask(Window window);

// `isKindOfClass:` with the `NSPanel` class.
bool isKindOfPanel(Window window);

// `NSStringFromClass([window class])` as UTF-8.
std::string className(Window window);

}  // namespace kestrio::panel_activation::window_seam
