// The current keyboard layout through Text Input Sources and the Unicode layout data.
#include "platform/keyboard_layout.h"

#import <Carbon/Carbon.h>

#include <array>

#include "platform/macos/cf_ref.h"
#include "platform/macos/main_thread.h"

namespace platform::keyboard_layout {

namespace {

// Key codes past the last key of any keyboard the system describes.
constexpr UInt16 kKeyCodeCount = 128;

}  // namespace

std::optional<KeyCode> commandKeyCode(char16_t character) {
  if (!macos::onMainThread("TISCopyCurrentASCIICapableKeyboardLayoutInputSource")) {
    return std::nullopt;
  }
  // The ASCII-capable layout is the one the system matches Command shortcuts against, also
  // while an input method for another script is selected.
  const auto source =
      macos::CfRef<TISInputSourceRef>::adopt(TISCopyCurrentASCIICapableKeyboardLayoutInputSource());
  if (!source) return std::nullopt;
  // Owned by the input source (a Get call): not released here.
  const auto data = static_cast<CFDataRef>(
      TISGetInputSourceProperty(source.get(), kTISPropertyUnicodeKeyLayoutData));
  if (data == nullptr) return std::nullopt;
  const auto* layout = reinterpret_cast<const UCKeyboardLayout*>(CFDataGetBytePtr(data));
  // UCKeyTranslate takes the classic event modifiers shifted right by 8 bits.
  const UInt32 modifiers = (cmdKey >> 8) & 0xFF;
  const UInt32 keyboardType = LMGetKbdType();
  for (UInt16 code = 0; code < kKeyCodeCount; ++code) {
    UInt32 deadKeyState = 0;
    std::array<UniChar, 4> typed{};
    UniCharCount length = 0;
    const OSStatus status = UCKeyTranslate(layout, code, kUCKeyActionDown, modifiers, keyboardType,
                                           1U << kUCKeyTranslateNoDeadKeysBit, &deadKeyState,
                                           typed.size(), &length, typed.data());
    if (status == noErr && length == 1 && typed[0] == character) return code;
  }
  return std::nullopt;
}

}  // namespace platform::keyboard_layout
