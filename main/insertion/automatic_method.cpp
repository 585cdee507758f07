#include "insertion/automatic_method.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "insertion/accessibility_insertion.h"
#include "platform/text.h"
#include "platform/workspace.h"

namespace AutomaticMethod {

using InsertionMethod::Method;

namespace {

// Terminals draw their own text: some expose it read-only, and a text set through accessibility
// would bypass the shell's line editing. Mac bundle identifiers, then X11 WM_CLASS classes.
constexpr std::string_view kTerminals[] = {
    "com.apple.terminal",
    "com.googlecode.iterm2",
    "net.kovidgoyal.kitty",
    "org.alacritty",
    "io.alacritty",
    "com.github.wez.wezterm",
    "dev.warp.warp-stable",
    "co.zeit.hyper",
    "com.mitchellh.ghostty",
    "xterm",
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
    "org.gnome.console",
};

}  // namespace

bool isTerminal(std::string_view applicationIdentifier) {
  const auto wanted = platform::asciiLowercase(applicationIdentifier);
  return std::find(std::begin(kTerminals), std::end(kTerminals), wanted) != std::end(kTerminals);
}

Target examine(const std::optional<platform::ax::Element>& focused) {
  Target target;
  std::optional<std::int32_t> pid;
  if (focused) pid = platform::ax::pid(*focused);
  const auto application = pid ? platform::workspace::runningApplication(*pid)
                               : platform::workspace::frontmostApplication();
  target.isTerminal = application && isTerminal(application->bundleIdentifier);
  target.offersEditableText =
      focused && !target.isTerminal && AccessibilityInsertion::offersEditableText(*focused);
  return target;
}

Method choose(const Target& target, std::size_t units) {
  const bool editable = target.offersEditableText && !target.isTerminal;
  if (editable && units <= kAccessibilityAtMost) return Method::accessibility;
  if (!editable && units <= kTypedAtMost) return Method::type;
  return Method::paste;
}

}  // namespace AutomaticMethod
