// Who may read the helper's own clipboard text while a paste of it is on its way. Clipboard
// managers read every new owner's content at once, long before a slow application pastes; a
// provider run for them would count as the paste and bring the user's old clipboard back before
// the real read, and the text would land in their history. So from the paste chord on, for as
// long as an insertion waits for its paste, only the paste reads that text: a request the server
// received after the chord's key-down, from the client that owns the focused window (by its
// resource-id base, from the X Resource extension) or from another connection of the same local
// process (Alacritty reads over a connection of its own). Content written without a chord, and
// any content once the wait is over, is served to anyone (a paste by hand later gets the text).
// Main thread only (the main connection's thread).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <optional>

#include "platform/x11/client_ids.h"
#include "platform/x11/connection.h"

namespace x11 {

class PasteReadRule {
 public:
  explicit PasteReadRule(Connection& connection) : connection_(connection) {}

  // New content on the selection: no chord has gone out for it yet.
  void reset() { chord_.reset(); }
  // The chord's key-down went out as request `serial` on the connection, into `focus` (None
  // when nothing had the focus).
  void chordPosted(unsigned long serial, ::Window focus);
  // Whether this request may have the text behind the content's provider (and so be the paste).
  bool mayRead(const ::XSelectionRequestEvent& request);

 private:
  using Client = ClientIds;
  // The client that created `resource`; nullopt when unknown.
  std::optional<Client> clientOf(::XID resource);

  struct Chord {
    unsigned long serial;
    std::optional<Client> focusClient;
    std::chrono::steady_clock::time_point postedAt;
  };
  Connection& connection_;
  std::optional<Chord> chord_;
};

}  // namespace x11
