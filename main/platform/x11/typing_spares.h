// The spare keycodes that typed text gave characters, given back when the helper ends: a quiet
// second after the last typed key they lose their characters anyway, but a helper that ends
// sooner would leave them in the user's keymap. Main thread only.
#pragma once

namespace x11 {

// Waits out the rest of that quiet second (the target may still be reading the last keys), then
// gives the spares back. Returns at once when no spare holds a character.
void giveBackTypingSpares();

}  // namespace x11
