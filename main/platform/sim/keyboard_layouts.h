// The simulated desktop's keyboard layouts: what each character key types. Immutable tables;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/event_posting.h"

namespace sim {

// "us", "dvorak" and "dvorak-qwerty-command" (Dvorak, but QWERTY while Command is held).
bool isKnownKeyboardLayout(std::string_view layout);

// The character the key `code` types in `layout` with `flags` held: only Command changes the
// answer (in "dvorak-qwerty-command"); letters are answered in lower case. nullopt for keys that
// type no character and for unknown layouts.
std::optional<char16_t> characterTyped(std::string_view layout, std::int64_t code,
                                       platform::EventFlags flags);

}  // namespace sim
