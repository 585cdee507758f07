// The bounds the window list gives a window that draws its own frame: what the user sees of it,
// without the shadow margins it names in _GTK_FRAME_EXTENTS, and its whole X geometry when what
// it names cannot be margins.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window_list.h"
#include "real_desktop.h"

namespace {

namespace windows = platform::windows;
using desktop::eventually;
using desktop::RunningApp;
using desktop::shell;

struct Area {
  double x, y, width, height;
  bool operator==(const Area&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Area& a) {
  return out << a.x << "," << a.y << " " << a.width << "x" << a.height;
}

// The window the fixture shows, 400x300, is moved to (200, 150).
constexpr Area kWhole{200, 150, 400, 300};

std::optional<Area> listedBounds(const std::string& window) {
  const auto list =
      windows::copyWindowInfo(windows::kCGWindowListOptionOnScreenOnly, windows::nullWindowID);
  const auto* items = list ? list->get<windows::PropertyArray>() : nullptr;
  if (items == nullptr) return std::nullopt;
  for (const auto& info : *items) {
    const auto* number = info.find(windows::kCGWindowNumber);
    if (number == nullptr || number->get<windows::Integer>() == nullptr ||
        std::to_string(number->get<windows::Integer>()->value) != window) {
      continue;
    }
    const auto* bounds = info.find(windows::kCGWindowBounds);
    if (bounds == nullptr) return std::nullopt;
    const auto rect = windows::rectFromDictionaryRepresentation(*bounds);
    if (!rect) return std::nullopt;
    return Area{rect->x, rect->y, rect->width, rect->height};
  }
  return std::nullopt;
}

struct ShadowCase {
  std::string name;
  std::vector<std::string> property;  // the format, then the items; empty: no property
  Area expected;
};

TEST(X11WindowBounds, AreTheVisibleWindowWithoutTheShadowsItNames) {
  const std::vector<ShadowCase> cases = {
      {"no margins named", {}, kWhole},
      {"margins", {"32", "10", "20", "30", "40"}, {210, 180, 370, 230}},
      {"three items", {"32", "10", "20", "30"}, kWhole},
      {"five items", {"32", "10", "20", "30", "40", "50"}, kWhole},
      {"16-bit items", {"16", "10", "20", "30", "40"}, kWhole},
      {"as wide as the window", {"32", "200", "200", "0", "0"}, kWhole},
      {"taller than the window", {"32", "0", "0", "200", "101"}, kWhole},
      {"a margin past 2^31", {"32", "4294967286", "0", "0", "0"}, kWhole},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A class per case: the previous case's window may not be gone yet.
    const std::string windowClass = "kestrio-shadowed-" + std::to_string(index++);
    std::vector<std::string> argv = {
        std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/shadowed_window.py", windowClass, "400",
        "300"};
    argv.insert(argv.end(), c.property.begin(), c.property.end());
    const RunningApp app(argv, windowClass);
    shell("xdotool windowmove " + app.window() + " 200 150");
    // The window manager has placed it where asked, without a frame of its own.
    ASSERT_TRUE(eventually([&] {
      const auto info = shell("xwininfo -id " + app.window()).output;
      return info.find("Absolute upper-left X:  200\n") != std::string::npos &&
             info.find("Absolute upper-left Y:  150\n") != std::string::npos;
    })) << shell("xwininfo -id " + app.window()).output;
    ASSERT_EQ(shell("xprop -id " + app.window() + " _NET_FRAME_EXTENTS").output,
              "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0\n");
    EXPECT_EQ(listedBounds(app.window()), c.expected)
        << shell("xprop -id " + app.window() + " _GTK_FRAME_EXTENTS").output;
  }
}

}  // namespace
