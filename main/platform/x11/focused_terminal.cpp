#include "platform/x11/focused_terminal.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>

namespace x11 {

namespace {

constexpr std::array<std::string_view, 29> terminals{"xterm",
                                                     "uxterm",
                                                     "urxvt",
                                                     "rxvt",
                                                     "gnome-terminal",
                                                     "gnome-terminal-server",
                                                     "konsole",
                                                     "alacritty",
                                                     "kitty",
                                                     "xfce4-terminal",
                                                     "terminator",
                                                     "tilix",
                                                     "st",
                                                     "st-256color",
                                                     "lxterminal",
                                                     "mate-terminal",
                                                     "qterminal",
                                                     "sakura",
                                                     "terminology",
                                                     "wezterm",
                                                     "org.wezfurlong.wezterm",
                                                     "foot",
                                                     "guake",
                                                     "tilda",
                                                     "yakuake",
                                                     "eterm",
                                                     "aterm",
                                                     "kgx",
                                                     "org.gnome.console"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool isTerminalClass(std::string_view name) {
  const auto wanted = lower(name);
  return std::find(terminals.begin(), terminals.end(), wanted) != terminals.end();
}

bool focusedWindowIsTerminal(Connection& connection) {
  ::Display* display = connection.display();
  ::Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  // The focus is often a child of the client window (a toolkit's widget): its WM_CLASS is on
  // the nearest ancestor that has one.
  for (int depth = 0;
       depth < 16 && window != None && window != PointerRoot && window != connection.root();
       ++depth) {
    if (const auto found = connection.property(window, XA_WM_CLASS, XA_STRING)) {
      // Two NUL-terminated strings: the instance, then the class.
      const std::string value(found->bytes.begin(), found->bytes.end());
      const auto split = value.find('\0');
      const auto instance = value.substr(0, split);
      const auto className =
          split == std::string::npos ? std::string() : std::string(value.c_str() + split + 1);
      return isTerminalClass(instance) || isTerminalClass(className);
    }
    ::Window root = None, parent = None;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ErrorTrap trap(display);
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    const std::unique_ptr<::Window, int (*)(void*)> owned(children, XFree);
    window = parent;
  }
  return false;
}

}  // namespace x11
