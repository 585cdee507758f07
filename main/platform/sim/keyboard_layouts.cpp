#include "platform/sim/keyboard_layouts.h"

#include <array>
#include <string_view>

#include "platform/keyboard_layout.h"
#include "platform/sim/desktop.h"
#include "platform/thread.h"

namespace sim {

namespace {

// The character keys by virtual key code, row by row from the number row down, and what each
// layout types on them in the same order.
constexpr std::array<std::uint16_t, 47> kCharacterKeys = {
    50, 18, 19, 20, 21, 23, 22, 26, 28, 25, 29, 27, 24,  // ` 1 2 3 4 5 6 7 8 9 0 - =
    12, 13, 14, 15, 17, 16, 32, 34, 31, 35, 33, 30, 42,  // q w e r t y u i o p [ ] backslash
    0,  1,  2,  3,  5,  4,  38, 40, 37, 41, 39,          // a s d f g h j k l ; '
    6,  7,  8,  9,  11, 45, 46, 43, 47, 44};             // z x c v b n m , . /
constexpr std::u16string_view kQwerty = u"`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
constexpr std::u16string_view kDvorak = u"`1234567890[]',.pyfgcrl/=\\aoeuidhtns-;qjkxbmwvz";
static_assert(kQwerty.size() == kCharacterKeys.size() && kDvorak.size() == kCharacterKeys.size());

std::optional<std::u16string_view> table(std::string_view layout, platform::EventFlags flags) {
  const bool command = (flags & platform::eventFlagMaskCommand) != 0;
  if (layout == "us") return kQwerty;
  if (layout == "dvorak") return kDvorak;
  if (layout == "dvorak-qwerty-command") return command ? kQwerty : kDvorak;
  return std::nullopt;
}

}  // namespace

bool isKnownKeyboardLayout(std::string_view layout) { return table(layout, 0).has_value(); }

std::optional<char16_t> characterTyped(std::string_view layout, std::int64_t code,
                                       platform::EventFlags flags) {
  const auto characters = table(layout, flags);
  if (!characters) return std::nullopt;
  for (std::size_t i = 0; i < kCharacterKeys.size(); ++i) {
    if (kCharacterKeys[i] == code) return (*characters)[i];
  }
  return std::nullopt;
}

}  // namespace sim

namespace platform::keyboard_layout {

std::optional<KeyCode> commandKeyCode(char16_t character) {
  if (!Thread::isMainThread()) return std::nullopt;  // the platform's input sources need it
  const auto layout =
      sim::Desktop::shared().withState([](sim::DesktopState& s) { return s.scene.keyboardLayout; });
  const auto characters = sim::table(layout, eventFlagMaskCommand);
  if (!characters) return std::nullopt;
  const auto at = characters->find(character);
  if (at == std::u16string_view::npos) return std::nullopt;
  return sim::kCharacterKeys[at];
}

}  // namespace platform::keyboard_layout
