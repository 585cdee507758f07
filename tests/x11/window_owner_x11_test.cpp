// Which process owns a window, as the workspace and the window list tell: the X server knows the
// process of each local client, whatever the client writes in _NET_WM_PID.
#include <gtest/gtest.h>

#include <string>

#include "platform/window_list.h"
#include "platform/workspace.h"
#include "real_desktop.h"

namespace {

using namespace std::chrono_literals;
using desktop::eventually;
using desktop::RunningApp;

// The owner the window list gives window `window` (decimal id).
std::optional<std::int64_t> listedOwner(const std::string& window) {
  const auto list = platform::windows::copyWindowInfo(0, platform::windows::nullWindowID);
  const auto* items = list ? list->get<platform::windows::PropertyArray>() : nullptr;
  if (items == nullptr) return std::nullopt;
  for (const auto& info : *items) {
    const auto* number = info.find(platform::windows::kCGWindowNumber);
    if (number == nullptr || number->get<platform::windows::Integer>() == nullptr ||
        std::to_string(number->get<platform::windows::Integer>()->value) != window) {
      continue;
    }
    const auto* owner = info.find(platform::windows::kCGWindowOwnerPID);
    if (owner == nullptr || owner->get<platform::windows::Integer>() == nullptr)
      return std::nullopt;
    return owner->get<platform::windows::Integer>()->value;
  }
  return std::nullopt;
}

// A sandboxed client sees its own process numbers, a remote one its machine's: the number it
// writes names another process here, or none.
TEST(X11WindowOwner, IsTheClientsProcessWhateverItsWindowClaims) {
  const RunningApp app({std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/fields_gtk3.py"},
                       "kestrio-fields-gtk3");
  app.activate();
  for (const std::string claimed : {"1", "999999"}) {
    SCOPED_TRACE(claimed);
    ASSERT_EQ(desktop::shell("xprop -id " + app.window() + " -f _NET_WM_PID 32c -set _NET_WM_PID " +
                             claimed)
                  .status,
              0);
    ASSERT_TRUE(eventually([&] {
      return desktop::shell("xprop -id " + app.window() + " _NET_WM_PID").output.find(claimed) !=
             std::string::npos;
    }));
    const auto front = platform::workspace::frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, app.pid());
    EXPECT_EQ(listedOwner(app.window()), app.pid());
  }
}

}  // namespace
