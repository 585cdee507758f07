// The names the helper and the host use for keys, and the codes and flag bits behind them.
// Immutable once built (lazily, thread-safe); read from any thread without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event_taps.h"

namespace KeyCodeTable {

// Virtual key code to name, for key-down and key-up events; modifiers are not in it.
const std::unordered_map<std::int64_t, std::string_view>& table();
std::optional<std::string_view> name(std::int64_t keyCode);
// The code of a key name or a modifier name; nullopt for names no single key has.
std::optional<std::int64_t> code(std::string_view name);

// A modifier key, seen only in flags-changed events; down while its flag bit is set.
struct Modifier {
  std::string_view name;
  std::int64_t keyCode;
  platform::EventFlags flagBit;
};
inline constexpr std::array<Modifier, 9> modifiers{{
    {"LeftControl", 59, 0x1},
    {"LeftShift", 56, 0x2},
    {"RightShift", 60, 0x4},
    {"LeftCommand", 55, 0x8},
    {"RightCommand", 54, 0x10},
    {"LeftOption", 58, 0x20},
    {"RightOption", 61, 0x40},
    {"RightControl", 62, 0x2000},
    {"Fn", 63, 0x800000},  // the secondary-function flag
}};
std::optional<Modifier> modifier(std::int64_t keyCode);

inline constexpr std::int64_t fnKeyCode = 63;
// The Globe key-down/key-up that may follow a Fn release; it has no name.
inline constexpr std::int64_t globeKeyCode = 179;
inline constexpr std::int64_t tabKeyCode = 48;

// Side-specific Command, Shift, Option and Control: their presses are never swallowed.
inline constexpr std::array<std::int64_t, 8> inertModifierKeyCodes{54, 55, 56, 58, 59, 60, 61, 62};
bool isInertModifier(std::int64_t keyCode);

// Stands for any held key that is not reported by its own name.
inline constexpr std::string_view otherKeyName = "__KestrioOtherKey__";

// A generic modifier name ("Command", "Shift", "Control", "Option") gives its two side names,
// left first; any other string gives itself.
std::vector<std::string> physicalSides(std::string_view name);

}  // namespace KeyCodeTable
