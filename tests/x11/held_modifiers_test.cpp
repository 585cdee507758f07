// Modifiers the user holds on their own keyboard while the helper posts a chord through XTest.
// Xvfb has no keyboard but the XTest device, so the user's keyboard here is a nested X server's
// (Xephyr, in a window of the session): keys typed into that window come from Xephyr's own
// keyboard device, beside the XTest device the helper types through, as on a desktop with a real
// keyboard. The helper's connections all go to the nested server.
// gtest first: Xlib's macros (None, Bool) would rename its types.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/event_posting.h"
#include "platform/x11/connection.h"
#include "platform/x11/keyboard_devices.h"
#include "platform/x11/main_connection.h"
#include "real_desktop.h"

namespace {

using namespace std::chrono_literals;
using desktop::eventually;
using desktop::RunningApp;
using desktop::shell;

constexpr platform::KeyCode kV = 9;

class HeldModifiers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    outer_ = std::getenv("DISPLAY");
    const auto file =
        std::filesystem::temp_directory_path() / ("kestrio-nested-" + std::to_string(getpid()));
    std::filesystem::remove(file);
    try {
      // Xephyr names no process on its window; it is the session's only one of its class.
      nested_.emplace(
          std::vector<std::string>{"sh", "-c",
                                   "exec Xephyr -displayfd 3 -screen 640x480 -nolisten tcp "
                                   "-noreset 3>" +
                                       file.string()},
          "Xephyr");
      std::string number;
      eventually([&] {
        std::ifstream in(file);
        std::getline(in, number);
        return !number.empty();
      });
      std::filesystem::remove(file);
      if (number.empty()) return;
      nested_->activate();
      // From here on the helper's connections, and this test's, go to the nested server.
      setenv("DISPLAY", (":" + number).c_str(), 1);
      typist_ = x11::Connection::open();
    } catch (const std::runtime_error& error) {
      ADD_FAILURE() << error.what();
    }
  }
  static void TearDownTestSuite() {
    typist_.reset();
    nested_.reset();
    if (!outer_.empty()) setenv("DISPLAY", outer_.c_str(), 1);
  }

  void SetUp() override {
    ASSERT_TRUE(typist_) << "no nested display";
    ::Display* display = typist_->display();
    window_ = XCreateSimpleWindow(display, typist_->root(), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window_, KeyPressMask);
    XMapWindow(display, window_);
    XSync(display, False);
    ASSERT_TRUE(eventually([&] {
      XSetInputFocus(display, window_, RevertToParent, CurrentTime);
      XSync(display, False);
      ::Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      return focus == window_;
    }));
  }
  void TearDown() override {
    onOuter("xdotool keyup shift");
    if (typist_) {
      XDestroyWindow(typist_->display(), window_);
      XSync(typist_->display(), False);
    }
  }

  // Typed by the user, on the session's display, into the nested server's window.
  static void onOuter(const std::string& command) { shell("DISPLAY=" + outer_ + " " + command); }

  static bool userHoldsShift() {
    const auto held = x11::heldKeys(typist_->display());
    const ::KeyCode shift = XKeysymToKeycode(typist_->display(), XK_Shift_L);
    return held && held->onUserKeyboards.test(shift);
  }
  // Down for the core keyboard, in its keys and in its modifier state.
  static bool shiftIsDown() {
    std::array<char, 32> keys{};
    XQueryKeymap(typist_->display(), keys.data());
    const ::KeyCode shift = XKeysymToKeycode(typist_->display(), XK_Shift_L);
    const bool keyDown = (keys[shift / 8] >> (shift % 8)) & 1;
    XkbStateRec state{};
    XkbGetState(typist_->display(), XkbUseCoreKbd, &state);
    EXPECT_EQ(keyDown, (state.mods & ShiftMask) != 0);
    return keyDown;
  }

  static void post(bool down, platform::EventFlags flags) {
    const auto source =
        platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
    ASSERT_TRUE(source);
    const auto event = platform::KeyboardEvent::create(*source, kV, down);
    ASSERT_TRUE(event);
    event->setFlags(flags);
    platform::postEvent(platform::EventPostLocation::hidEventTap, *event);
    XSync(x11::mainConnection().display(), False);
  }

  // What the letter key A types now, by the user's keyboard and by XTest (xdotool).
  std::string typedA() {
    ::Display* display = typist_->display();
    XSync(display, False);
    XEvent ignored;
    while (XCheckTypedWindowEvent(display, window_, KeyPress, &ignored)) {
    }
    onOuter("xdotool key a");
    shell("xdotool key a");
    std::string typed;
    eventually(
        [&] {
          XSync(display, False);
          XEvent event;
          while (XCheckTypedWindowEvent(display, window_, KeyPress, &event)) {
            char text[8] = {};
            if (XLookupString(&event.xkey, text, sizeof text - 1, nullptr, nullptr) > 0) {
              typed += text;
            }
          }
          return typed.size() >= 2;
        },
        5s);
    return typed;
  }

  static inline std::string outer_;
  static inline std::optional<RunningApp> nested_;
  static inline std::optional<x11::Connection> typist_;
  ::Window window_ = 0;
};

TEST_F(HeldModifiers, AShiftLetGoDuringThePasteStaysUp) {
  onOuter("xdotool keydown shift");
  ASSERT_TRUE(eventually([] { return userHoldsShift(); }, 5s));
  post(true, platform::eventFlagMaskCommand);
  EXPECT_FALSE(shiftIsDown()) << "Shift was not lifted for the chord";
  onOuter("xdotool keyup shift");
  ASSERT_TRUE(eventually([] { return !userHoldsShift(); }, 5s));
  post(false, platform::eventFlagMaskCommand);
  EXPECT_FALSE(shiftIsDown());
  EXPECT_EQ(typedA(), "aa");
}

TEST_F(HeldModifiers, AShiftHeldThroughThePasteComesBackAndAPostedShiftIsPressed) {
  onOuter("xdotool keydown shift");
  ASSERT_TRUE(eventually([] { return userHoldsShift(); }, 5s));
  post(true, platform::eventFlagMaskCommand);
  post(false, platform::eventFlagMaskCommand);
  EXPECT_TRUE(shiftIsDown()) << "the user's Shift was not put back";
  onOuter("xdotool keyup shift");
  ASSERT_TRUE(eventually([] { return !userHoldsShift(); }, 5s));
  EXPECT_EQ(typedA(), "aa");
  // The XTest device still remembers the Shift put back for the user; a chord with Shift, as a
  // terminal's paste, must press it all the same.
  post(true, platform::eventFlagMaskCommand | platform::eventFlagMaskShift);
  EXPECT_TRUE(shiftIsDown()) << "the chord lost its Shift";
  post(false, platform::eventFlagMaskCommand | platform::eventFlagMaskShift);
  EXPECT_FALSE(shiftIsDown());
  EXPECT_EQ(typedA(), "aa");
}

}  // namespace
