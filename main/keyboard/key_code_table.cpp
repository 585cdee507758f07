#include "keyboard/key_code_table.h"

#include <algorithm>
#include <utility>

namespace KeyCodeTable {

namespace {

// Codes are positions on a US ANSI keyboard; the function keys are not in code order.
constexpr std::pair<std::int64_t, std::string_view> namedKeys[] = {
    {49, "Space"},
    {36, "Return"},
    {48, "Tab"},
    {53, "Escape"},
    {51, "Delete"},
    {117, "ForwardDelete"},
    {123, "Left"},
    {124, "Right"},
    {125, "Down"},
    {126, "Up"},
    {115, "Home"},
    {119, "End"},
    {116, "PageUp"},
    {121, "PageDown"},

    {122, "F1"},
    {120, "F2"},
    {99, "F3"},
    {118, "F4"},
    {96, "F5"},
    {97, "F6"},
    {98, "F7"},
    {100, "F8"},
    {101, "F9"},
    {109, "F10"},
    {103, "F11"},
    {111, "F12"},
    {105, "F13"},
    {107, "F14"},
    {113, "F15"},
    {106, "F16"},
    {64, "F17"},
    {79, "F18"},
    {80, "F19"},
    {90, "F20"},

    {0, "A"},
    {11, "B"},
    {8, "C"},
    {2, "D"},
    {14, "E"},
    {3, "F"},
    {5, "G"},
    {4, "H"},
    {34, "I"},
    {38, "J"},
    {40, "K"},
    {37, "L"},
    {46, "M"},
    {45, "N"},
    {31, "O"},
    {35, "P"},
    {12, "Q"},
    {15, "R"},
    {1, "S"},
    {17, "T"},
    {32, "U"},
    {9, "V"},
    {13, "W"},
    {7, "X"},
    {16, "Y"},
    {6, "Z"},

    {29, "0"},
    {18, "1"},
    {19, "2"},
    {20, "3"},
    {21, "4"},
    {23, "5"},
    {22, "6"},
    {26, "7"},
    {28, "8"},
    {25, "9"},

    {27, "Minus"},
    {24, "Equal"},
    {33, "LeftBracket"},
    {30, "RightBracket"},
    {42, "Backslash"},
    {41, "Semicolon"},
    {39, "Quote"},
    {43, "Comma"},
    {47, "Period"},
    {44, "Slash"},
    {50, "Grave"},

    {82, "Keypad0"},
    {83, "Keypad1"},
    {84, "Keypad2"},
    {85, "Keypad3"},
    {86, "Keypad4"},
    {87, "Keypad5"},
    {88, "Keypad6"},
    {89, "Keypad7"},
    {91, "Keypad8"},
    {92, "Keypad9"},
    {65, "KeypadDecimal"},
    {69, "KeypadPlus"},
    {78, "KeypadMinus"},
    {67, "KeypadMultiply"},
    {75, "KeypadDivide"},
    {81, "KeypadEquals"},
    {76, "KeypadEnter"},
    {71, "KeypadClear"},
};
static_assert(std::size(namedKeys) == 99);

}  // namespace

const std::unordered_map<std::int64_t, std::string_view>& table() {
  static const auto built = [] {
    std::unordered_map<std::int64_t, std::string_view> map;
    map.reserve(std::size(namedKeys));
    for (const auto& [code, keyName] : namedKeys) map.emplace(code, keyName);
    return map;
  }();
  return built;
}

std::optional<std::string_view> name(std::int64_t keyCode) {
  const auto& map = table();
  const auto it = map.find(keyCode);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> code(std::string_view keyName) {
  for (const auto& [keyCode, candidate] : namedKeys) {
    if (candidate == keyName) return keyCode;
  }
  for (const auto& candidate : modifiers) {
    if (candidate.name == keyName) return candidate.keyCode;
  }
  return std::nullopt;
}

std::optional<Modifier> modifier(std::int64_t keyCode) {
  for (const auto& candidate : modifiers) {
    if (candidate.keyCode == keyCode) return candidate;
  }
  return std::nullopt;
}

bool isInertModifier(std::int64_t keyCode) {
  return std::find(inertModifierKeyCodes.begin(), inertModifierKeyCodes.end(), keyCode) !=
         inertModifierKeyCodes.end();
}

std::vector<std::string> physicalSides(std::string_view name) {
  if (name == "Command") return {"LeftCommand", "RightCommand"};
  if (name == "Shift") return {"LeftShift", "RightShift"};
  if (name == "Control") return {"LeftControl", "RightControl"};
  if (name == "Option") return {"LeftOption", "RightOption"};
  return {std::string(name)};
}

}  // namespace KeyCodeTable
