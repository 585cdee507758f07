// The key events the helper posts itself (XTest), so the key tap can tell them from the user's
// and report their user data: the poster records each event before it sends it, the tap claims
// the record when the matching raw event arrives. XTest events carry no user data of their own,
// so the match is by key and direction in posting order. Any thread.
#pragma once

#include <X11/X.h>

#include <cstdint>

namespace x11::posted_events {

// Records that the helper is about to post key `keycode` (an X keycode) down or up, tagged
// with `userData` (what the macOS event source user data field would carry).
void expect(KeyCode keycode, bool down, std::int64_t userData);

// Consumes the oldest record for this key and direction and returns its user data; 0 when the
// event is not one the helper posted. Records older than about a second are dropped first: the
// event they announced never reached the tap (no tap running, or the post failed).
std::int64_t claim(KeyCode keycode, bool down);

// Drops every record (tests).
void clear();

}  // namespace x11::posted_events
