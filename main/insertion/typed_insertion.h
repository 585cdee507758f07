// Insertion as typed key events carrying the text, for targets that take neither a paste nor an
// accessibility insertion (terminals, remote desktops, games). The clipboard is not touched.
// Main thread only: it posts every key before returning, so no other command or key posted by
// the helper comes between them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "insertion/outcome.h"

namespace TypedInsertion {

// The pause after each posted key: events posted faster than the target reads them pile up in
// its queue, and some toolkits drop or reorder keys from a full queue.
inline constexpr double kPauseBetweenKeysSeconds = 0.001;

// One key to post: units typed by one event, or Return (empty units).
struct Key {
  std::u16string units;
  bool isReturn() const { return units.empty(); }
  bool operator==(const Key&) const = default;
};

// `text` as keys: runs of at most `maxUnits` units (never splitting a surrogate pair; at least
// one whole character per key), each line feed, CRLF or lone carriage return as one Return.
std::vector<Key> keysFor(std::u16string_view text, std::size_t maxUnits);

// Types `text` (not empty) through platform/typing.h, pausing after each key. Failed with
// "injection_failed" when the platform refused a key: the keys before it were typed.
TextInjector::Outcome type(std::u16string_view text);

}  // namespace TypedInsertion
