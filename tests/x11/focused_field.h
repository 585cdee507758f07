// The focused element as the helper reads it, for tests that drive a real application's field:
// found through the system-wide element, and waited for until it holds a text. Test thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/accessibility.h"
#include "real_desktop.h"

namespace desktop {

// A window of tests/x11/fixtures (the test's build names the folder).
inline std::string fixture(const std::string& name) {
  return std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/" + name;
}

inline std::optional<platform::ax::Element> focusedElement() {
  namespace ax = platform::ax;
  return ax::copyAttributeValue(ax::systemWideElement(), "AXFocusedUIElement")
      .valueAs<ax::Element>();
}

inline std::optional<std::u16string> textOf(const platform::ax::Element& element,
                                            const char* attribute = "AXValue") {
  return platform::ax::copyAttributeValue(element, attribute).valueAs<std::u16string>();
}

// The focused element once its text is `expected`; nullopt when it never is within 20 s.
inline std::optional<platform::ax::Element> focusedWithText(const std::u16string& expected) {
  std::optional<platform::ax::Element> found;
  eventually(
      [&] {
        found = focusedElement();
        return found && textOf(*found) == expected;
      },
      std::chrono::seconds(20));
  if (found && textOf(*found) != expected) return std::nullopt;
  return found;
}

}  // namespace desktop
