// "auto": which method inserts a text into the focused target, decided from what can be known
// before inserting. Main thread (examine reads the focused element).
//
// - accessibility where the focused element offers editable text (a settable "AXSelectedText"
//   and a readable selection) and is not a terminal, for texts up to kAccessibilityAtMost;
// - typing for texts up to kTypedAtMost where it does not (terminals, remote desktops and
//   windows without an accessible text), as typing costs a key event and a pause per
//   maxTypedUnits() units, and some targets lose keys of long bursts;
// - the paste otherwise, and for longer texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "insertion/insertion_method.h"
#include "platform/accessibility.h"

namespace AutomaticMethod {

// UTF-16 units.
inline constexpr std::size_t kTypedAtMost = 200;
inline constexpr std::size_t kAccessibilityAtMost = 100'000;

struct Target {
  bool offersEditableText = false;
  bool isTerminal = false;
};

// The facts about the focused element (none: nothing has focus that says so).
Target examine(const std::optional<platform::ax::Element>& focused);
// paste, accessibility or type for `units` UTF-16 units into `target`.
InsertionMethod::Method choose(const Target& target, std::size_t units);

// Whether an application's identifier names a terminal emulator: a Mac bundle identifier, or on
// X11 the lower-cased WM_CLASS class the workspace gives as one.
bool isTerminal(std::string_view applicationIdentifier);

}  // namespace AutomaticMethod
