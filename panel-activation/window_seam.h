// The window operations the plug-in needs, one per platform message. Called only from the
// script thread inside a plug-in call, and, except isMainThread, only once that thread is known
// to be the main one; every `Window` is borrowed from the caller's view and must not be kept
// after the call returns. Apple: Objective-C runtime; Linux: simulated windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrio::panel_activation::window_seam {

// An `NSWindow` (or its simulated counterpart), not retained.
struct Window {
  void* object = nullptr;
};

// `NSThread.isMainThread`: the calling thread is the process's main thread (on Linux, the
// process's first thread).
bool isMainThread();

// Whether `view` points at a view this platform's windows can be reached through, found out
// without trusting the pointer. On Linux only the simulated views are; an X11 window id or any
// other made-up bytes are not.
bool isView(void* view);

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
