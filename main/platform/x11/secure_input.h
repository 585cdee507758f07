// Secure input on X11: a client that holds the keyboard grab (a password prompt, a screen
// locker) keeps every keystroke to itself, which is what secure event input means to the helper.
// Any thread, with that thread's connection.
#pragma once

namespace x11 {

// Asks the server for the keyboard grab on the focused window and gives it straight back:
// AlreadyGrabbed (or frozen by another client) means someone else holds it. The server tells
// nobody which client that is. Without a focused window the grab is asked on the root, and that
// answer is kept for two seconds (see the source). False when there is no display to ask.
bool keyboardGrabbedElsewhere();

}  // namespace x11
