#include "platform/x11/key_codes.h"

#include <X11/keysym.h>

#include <utility>

#include "platform/x11/xkb_keymap.h"

namespace x11 {

namespace {

// XF86Fn: the keysym of the kernel's KEY_FN (0x1d0) in the evdev range 0x10081000.
constexpr KeySym kFnKeysym = 0x10081000 + 0x1d0;

constexpr std::pair<KeySym, std::int64_t> kKeysyms[] = {
    {XK_a, 0},
    {XK_b, 11},
    {XK_c, 8},
    {XK_d, 2},
    {XK_e, 14},
    {XK_f, 3},
    {XK_g, 5},
    {XK_h, 4},
    {XK_i, 34},
    {XK_j, 38},
    {XK_k, 40},
    {XK_l, 37},
    {XK_m, 46},
    {XK_n, 45},
    {XK_o, 31},
    {XK_p, 35},
    {XK_q, 12},
    {XK_r, 15},
    {XK_s, 1},
    {XK_t, 17},
    {XK_u, 32},
    {XK_v, 9},
    {XK_w, 13},
    {XK_x, 7},
    {XK_y, 16},
    {XK_z, 6},

    {XK_0, 29},
    {XK_1, 18},
    {XK_2, 19},
    {XK_3, 20},
    {XK_4, 21},
    {XK_5, 23},
    {XK_6, 22},
    {XK_7, 26},
    {XK_8, 28},
    {XK_9, 25},

    {XK_minus, 27},
    {XK_equal, 24},
    {XK_bracketleft, 33},
    {XK_bracketright, 30},
    {XK_backslash, 42},
    {XK_semicolon, 41},
    {XK_apostrophe, 39},
    {XK_comma, 43},
    {XK_period, 47},
    {XK_slash, 44},
    {XK_grave, 50},

    {XK_space, 49},
    {XK_Return, 36},
    {XK_Tab, 48},
    {XK_ISO_Left_Tab, 48},
    {XK_Escape, 53},
    {XK_BackSpace, 51},
    {XK_Delete, 117},
    {XK_Insert, 114},
    {XK_Help, 114},
    {XK_Menu, 110},
    {XK_Left, 123},
    {XK_Right, 124},
    {XK_Down, 125},
    {XK_Up, 126},
    {XK_Home, 115},
    {XK_End, 119},
    {XK_Prior, 116},
    {XK_Next, 121},

    {XK_F1, 122},
    {XK_F2, 120},
    {XK_F3, 99},
    {XK_F4, 118},
    {XK_F5, 96},
    {XK_F6, 97},
    {XK_F7, 98},
    {XK_F8, 100},
    {XK_F9, 101},
    {XK_F10, 109},
    {XK_F11, 103},
    {XK_F12, 111},
    {XK_F13, 105},
    {XK_F14, 107},
    {XK_F15, 113},
    {XK_F16, 106},
    {XK_F17, 64},
    {XK_F18, 79},
    {XK_F19, 80},
    {XK_F20, 90},

    {XK_KP_0, 82},
    {XK_KP_1, 83},
    {XK_KP_2, 84},
    {XK_KP_3, 85},
    {XK_KP_4, 86},
    {XK_KP_5, 87},
    {XK_KP_6, 88},
    {XK_KP_7, 89},
    {XK_KP_8, 91},
    {XK_KP_9, 92},
    {XK_KP_Decimal, 65},
    {XK_KP_Add, 69},
    {XK_KP_Subtract, 78},
    {XK_KP_Multiply, 67},
    {XK_KP_Divide, 75},
    {XK_KP_Equal, 81},
    {XK_KP_Enter, 76},
    {XK_Num_Lock, 71},

    // Command is the Super key, Option is Alt, as on a PC keyboard used with the platform.
    {XK_Control_L, 59},
    {XK_Control_R, 62},
    {XK_Shift_L, 56},
    {XK_Shift_R, 60},
    {XK_Super_L, 55},
    {XK_Super_R, 54},
    {XK_Meta_L, 55},
    {XK_Meta_R, 54},
    {XK_Alt_L, 58},
    {XK_Alt_R, 61},
    {XK_ISO_Level3_Shift, 61},
    {XK_Caps_Lock, 57},
    {kFnKeysym, 63},
};

}  // namespace

std::optional<std::int64_t> virtualKeyForKeysym(KeySym keysym) {
  for (const auto& [sym, code] : kKeysyms) {
    if (sym == keysym) return code;
  }
  return std::nullopt;
}

// Named by XkbKeymap::virtualKey, so that the tap and the poster name every key alike.
KeyCodeMap KeyCodeMap::read(::Display* display) {
  KeyCodeMap map;
  const auto keymap = XkbKeymap::fetch(display);
  if (!keymap) return map;
  for (int keycode = keymap->minKeycode(); keycode <= keymap->maxKeycode(); ++keycode) {
    const auto code = static_cast<KeyCode>(keycode);
    const auto virtualKey = keymap->virtualKey(code);
    if (virtualKey < kUnmappedBase) map.toVirtual_.emplace(code, virtualKey);
  }
  return map;
}

std::int64_t KeyCodeMap::virtualKey(KeyCode keycode) const {
  const auto found = toVirtual_.find(keycode);
  return found != toVirtual_.end() ? found->second : kUnmappedBase + keycode;
}

std::vector<KeyCode> KeyCodeMap::keycodes(std::int64_t virtualKey) const {
  std::vector<KeyCode> found;
  for (const auto& [keycode, code] : toVirtual_) {
    if (code == virtualKey) found.push_back(keycode);
  }
  if (found.empty() && virtualKey > kUnmappedBase && virtualKey <= kUnmappedBase + 255) {
    found.push_back(static_cast<KeyCode>(virtualKey - kUnmappedBase));
  }
  return found;
}

}  // namespace x11
