#include "platform/x11/focused_terminal.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "platform/text.h"
#include "platform/x11/desktop_windows.h"

namespace x11 {

namespace {

constexpr auto shift = platform::eventFlagMaskShift;
constexpr auto control = platform::eventFlagMaskControl;
constexpr auto option = platform::eventFlagMaskAlternate;
constexpr platform::KeyCode keyV = 9;
constexpr platform::KeyCode keyInsert = 114;  // Help on the platform's keyboards, Insert here

// Each terminal's paste as installed, without the user's settings, by its WM_CLASS instance or
// class. Rows marked "checked" were tried against Debian 12's package
// (tests/x11/paste_keys_x11_test.cpp); the others follow their documentation's default bindings.
constexpr TerminalPaste shiftInsertPrimary{keyInsert, shift, true};
constexpr TerminalPaste controlShiftV{keyV, control | shift, false};
constexpr TerminalPaste controlShiftVAfterTargets{keyV, control | shift, false, true};
struct Row {
  std::string_view name;
  TerminalPaste paste;
};
constexpr std::array<Row, 29> terminals{{
    {"xterm", shiftInsertPrimary},  // checked: no clipboard chord at all
    {"uxterm", shiftInsertPrimary},
    {"urxvt", {keyV, control | option, false}},  // checked: Control+Meta+V reads CLIPBOARD
    {"rxvt", shiftInsertPrimary},  // the older rxvt, not in Debian 12; rxvt-unicode is urxvt
    {"gnome-terminal", controlShiftVAfterTargets},         // checked: the class, Gnome-terminal
    {"gnome-terminal-server", controlShiftVAfterTargets},  // checked: the instance
    {"konsole", controlShiftV},         // checked: Shift+Insert reads CLIPBOARD too
    {"alacritty", controlShiftV},       // checked
    {"kitty", controlShiftV},           // checked
    {"xfce4-terminal", controlShiftV},  // checked
    {"terminator", controlShiftV},      // checked
    {"tilix", controlShiftV},           // checked
    {"st", controlShiftV},              // checked (stterm)
    {"st-256color", controlShiftV},
    {"lxterminal", controlShiftV},                 // checked
    {"mate-terminal", controlShiftVAfterTargets},  // checked
    {"qterminal", controlShiftV},                  // checked
    {"sakura", controlShiftV},                     // checked
    {"terminology", controlShiftV},                // checked: the class; the instance is "main"
    {"wezterm", controlShiftV},                    // not in Debian 12
    {"org.wezfurlong.wezterm", controlShiftV},
    {"foot", controlShiftV},        // Wayland only
    {"guake", controlShiftV},       // checked
    {"tilda", controlShiftV},       // checked
    {"yakuake", controlShiftV},     // not run here: its first-run dialog would not close headless
    {"eterm", shiftInsertPrimary},  // checked: the class; the instance is the command's name
    {"aterm", shiftInsertPrimary},  // not in Debian 12
    {"kgx", controlShiftV},         // checked (gnome-console)
    {"org.gnome.console", controlShiftV},  // not seen: Debian 12's kgx 43 names itself kgx
}};

}  // namespace

std::optional<TerminalPaste> terminalPaste(std::string_view name) {
  const auto wanted = platform::asciiLowercase(name);
  const auto row = std::find_if(terminals.begin(), terminals.end(),
                                [&](const Row& r) { return r.name == wanted; });
  if (row == terminals.end()) return std::nullopt;
  return row->paste;
}

bool isTerminalClass(std::string_view name) { return terminalPaste(name).has_value(); }

FocusedWindow focusedWindow(Connection& connection) {
  ::Display* display = connection.display();
  FocusedWindow focused;
  ::Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  if (window == PointerRoot || window == connection.root()) return focused;
  focused.window = window;
  // The focus is often a child of the client window (a toolkit's widget): its WM_CLASS is on
  // the nearest ancestor that has one.
  for (int depth = 0;
       depth < 16 && window != None && window != PointerRoot && window != connection.root();
       ++depth) {
    if (const auto found = windowClass(connection, window)) {
      focused.terminal = terminalPaste(found->instance);
      if (!focused.terminal) focused.terminal = terminalPaste(found->name);
      return focused;
    }
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ErrorTrap trap(display);
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return focused;
    const std::unique_ptr<::Window, int (*)(void*)> owned(children, XFree);
    window = parent;
  }
  return focused;
}

bool focusedWindowIsTerminal(Connection& connection) {
  return focusedWindow(connection).terminal.has_value();
}

}  // namespace x11
