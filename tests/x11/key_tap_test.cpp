// The key tap against the real display: keys typed by another client (xdotool, through XTest)
// are seen with their virtual key codes and flags, keys the helper recorded as its own carry
// their user data, a key a binding may complete is withheld from the focused editor when the
// callback drops it and reaches it when the callback passes it (also under a lock the modifier
// map adds, and with keys typed while a dropped key is held), a tap off its run loop and a slow
// callback leave typing alone, and a key another client has grabbed first switches the tap off
// once.
// gtest first: Xlib's macros (None, Bool) would rename its types.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/event_taps.h"
#include "platform/x11/connection.h"
#include "platform/x11/key_codes.h"
#include "platform/x11/posted_events.h"
#include "real_desktop.h"

namespace {

using namespace std::chrono_literals;
using desktop::eventually;
using desktop::RunningApp;
using desktop::shell;
using platform::EventType;

struct Seen {
  EventType type;
  std::int64_t keyCode;
  platform::EventFlags flags;
  std::int64_t autorepeat;
  std::int64_t userData;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{type " << static_cast<std::uint32_t>(seen.type) << ", code " << seen.keyCode
       << ", flags 0x" << std::hex << seen.flags << std::dec << ", repeat " << seen.autorepeat
       << ", user " << seen.userData << "}";
}

// A tap on a thread of its own, as the key monitor runs it, recording what its callback sees.
class TapHarness {
 public:
  using Policy = std::function<platform::TapResult(const Seen&)>;

  // `offTheLoop`: the tap's source is taken off its run loop once set up, as when the key
  // monitor stops.
  TapHarness(platform::TapOptions options, std::vector<std::vector<std::int64_t>> bindings,
             Policy policy, bool offTheLoop = false)
      : policy_(std::move(policy)) {
    thread_ =
        std::thread([this, options, bindings, offTheLoop] { body(options, bindings, offTheLoop); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~TapHarness() {
    {
      const std::lock_guard lock(mutex_);
      if (loop_) {
        loop_->perform(platform::RunLoopMode::commonModes,
                       [] { platform::RunLoop::current()->stop(); });
        loop_->wakeUp();
      }
    }
    thread_.join();
  }

  bool created() const { return tap_.has_value(); }
  const platform::EventTap& tap() const { return *tap_; }

  // Waits until the callback has seen `count` events; returns them.
  std::vector<Seen> waitFor(std::size_t count, double seconds = 5) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<Seen> seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  void body(platform::TapOptions options, const std::vector<std::vector<std::int64_t>>& bindings,
            bool offTheLoop) {
    const auto loop = platform::RunLoop::current();
    auto tap = platform::EventTap::create(
        platform::TapLocation::hid, platform::TapPlacement::headInsert, options,
        platform::eventMaskBit(EventType::keyDown) | platform::eventMaskBit(EventType::keyUp) |
            platform::eventMaskBit(EventType::flagsChanged),
        [this](EventType type, const platform::Event& event) {
          const Seen seen{type, event.integerValueField(platform::EventField::keyboardEventKeycode),
                          event.flags(),
                          event.integerValueField(platform::EventField::keyboardEventAutorepeat),
                          event.integerValueField(platform::EventField::eventSourceUserData)};
          const auto result = policy_ ? policy_(seen) : platform::TapResult::pass;
          {
            const std::lock_guard lock(mutex_);
            seen_.push_back(seen);
          }
          changed_.notify_all();
          return result;
        });
    // In the key monitor's order: the bindings come once the tap is in.
    if (tap) {
      tap->createRunLoopSource().addTo(loop);
      tap->enable(true);
      tap->setSwallowableBindings(bindings);
      if (offTheLoop) tap->createRunLoopSource().removeFrom(loop);
    }
    {
      const std::lock_guard lock(mutex_);
      tap_ = tap;
      loop_ = loop;
      started_ = true;
    }
    changed_.notify_all();
    if (tap) {
      const auto keepAlive = loop->every(60, platform::RunLoopMode::commonModes, [] {});
      loop->run();
      tap->invalidate();
    }
  }

  Policy policy_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<platform::EventTap> tap_;
  std::shared_ptr<platform::RunLoop> loop_;
  std::vector<Seen> seen_;
  bool started_ = false;
  std::thread thread_;
};

KeyCode keycodeOf(KeySym keysym) {
  auto connection = x11::Connection::open();
  return connection ? XKeysymToKeycode(connection->display(), keysym) : 0;
}

constexpr std::int64_t kA = 0, kQ = 12, kLeftShift = 56, kLeftControl = 59;
constexpr platform::EventFlags kPlain = 0x100, kShift = 0x100 | 0x2 | 0x20000;

TEST(X11KeyTap, KeysTypedElsewhereAreSeenWithCodesAndFlags) {
  TapHarness harness(platform::TapOptions::listenOnly, {}, nullptr);
  ASSERT_TRUE(harness.created());
  shell("xdotool key a keydown shift key a keyup shift");
  const auto seen = harness.waitFor(6);
  const std::vector<Seen> expected{
      {EventType::keyDown, kA, kPlain, 0, 0},
      {EventType::keyUp, kA, kPlain, 0, 0},
      {EventType::flagsChanged, kLeftShift, kShift, 0, 0},
      {EventType::keyDown, kA, kShift, 0, 0},
      {EventType::keyUp, kA, kShift, 0, 0},
      {EventType::flagsChanged, kLeftShift, kPlain, 0, 0},
  };
  EXPECT_EQ(seen, expected);
}

// A German layout swaps Y and Z: after the change, the key that types "z" is named Z.
TEST(X11KeyTap, KeysAreNamedByTheLayoutInForceWhenTyped) {
  TapHarness harness(platform::TapOptions::listenOnly, {}, nullptr);
  ASSERT_TRUE(harness.created());
  struct Restore {
    ~Restore() { shell("setxkbmap us"); }
  } restore;
  const auto before = shell("setxkbmap de && echo switched").output;
  ASSERT_NE(before.find("switched"), std::string::npos);
  shell("xdotool key z y");
  const auto seen = harness.waitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].keyCode, 6);   // Z
  EXPECT_EQ(seen[2].keyCode, 16);  // Y
}

TEST(X11KeyTap, TheHelpersOwnKeysCarryTheirUserData) {
  TapHarness harness(platform::TapOptions::listenOnly, {}, nullptr);
  ASSERT_TRUE(harness.created());
  const KeyCode a = keycodeOf(XK_a);
  x11::posted_events::clear();
  x11::posted_events::expect(a, true, 0x4b45);
  x11::posted_events::expect(a, false, 0x4b45);
  // The record is claimed in order: the first "a" is the helper's, the second is not.
  shell("xdotool key a a");
  const auto seen = harness.waitFor(4);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].userData, 0x4b45);
  EXPECT_EQ(seen[1].userData, 0x4b45);
  EXPECT_EQ(seen[2].userData, 0);
  EXPECT_EQ(seen[3].userData, 0);
}

TEST(X11KeyTap, PostedRecordsGoStaleAndMatchByKeyAndDirection) {
  x11::posted_events::clear();
  x11::posted_events::expect(38, true, 7);
  EXPECT_EQ(x11::posted_events::claim(38, false), 0);  // the up is not recorded
  EXPECT_EQ(x11::posted_events::claim(39, true), 0);
  EXPECT_EQ(x11::posted_events::claim(38, true), 7);
  EXPECT_EQ(x11::posted_events::claim(38, true), 0);  // claimed once
  x11::posted_events::expect(38, true, 8);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(x11::posted_events::claim(38, true), 0);
}

struct Typed {
  std::string text;     // what the editor saved
  std::size_t qEvents;  // Q presses and releases the callback saw
};

// A callback that holds the key it decides on until the test lets it go.
class SlowAnswer {
 public:
  ~SlowAnswer() { letGo(); }
  void waitForLetGo() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return letGo_; });
  }
  void letGo() {
    {
      const std::lock_guard lock(mutex_);
      letGo_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool letGo_ = false;
};

struct TypingSetUp {
  bool offTheLoop = false;
  SlowAnswer* slowQ = nullptr;  // Q's press is answered only once this lets go
};

// Types `keys` (xdotool key names) into the editor under a filtering tap that may drop the
// bindings' keys and answers `forQ` for Q, everything else passing, then saves the document.
Typed typeIntoEditor(const std::vector<std::vector<std::int64_t>>& bindings,
                     platform::TapResult forQ, const std::string& keys, TypingSetUp setUp = {}) {
  const auto file =
      std::filesystem::temp_directory_path() / ("kestrio-tap-" + std::to_string(getpid()) + ".txt");
  { std::ofstream(file).flush(); }
  auto* slowQ = setUp.slowQ;
  TapHarness harness(
      platform::TapOptions::defaultFilter, bindings,
      [forQ, slowQ](const Seen& seen) {
        if (seen.keyCode != kQ) return platform::TapResult::pass;
        if (slowQ && seen.type == EventType::keyDown) slowQ->waitForLetGo();
        return forQ;
      },
      setUp.offTheLoop);
  if (!harness.created()) return {"<no tap>", 0};
  RunningApp editor(desktop::mousepad({file.string()}), "mousepad");
  editor.activate();
  shell("xdotool key --delay 30 " + keys + " ctrl+s");
  std::string text;
  eventually(
      [&] {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return !text.empty();
      },
      10s);
  const auto countQ = [&] {
    const auto seen = harness.seen();
    return static_cast<std::size_t>(
        std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.keyCode == kQ; }));
  };
  if (slowQ) {
    slowQ->letGo();
    eventually([&] { return countQ() >= 2; }, 5s);
  }
  const auto qEvents = countQ();
  editor.stop();
  std::filesystem::remove(file);
  return {text, qEvents};
}

// The session's modifier map with Scroll Lock on Mod3, as some layouts and users have it.
class ScrollLockOnMod3 {
 public:
  ScrollLockOnMod3() { shell("xmodmap -e 'add mod3 = Scroll_Lock'"); }
  ~ScrollLockOnMod3() { shell("xmodmap -e 'remove mod3 = Scroll_Lock'"); }
};

TEST(X11KeyTap, ABoundKeyIsWithheldOnDropAndReplayedOnPass) {
  using platform::TapResult;
  struct Case {
    const char* what;
    std::vector<std::vector<std::int64_t>> bindings;
    TapResult forQ;
    std::string keys;
    std::string text;
    std::size_t qEvents;
  };
  const Case cases[] = {
      {"dropped", {{kQ}}, TapResult::drop, "x q y", "xy", 2},
      {"passed", {{kQ}}, TapResult::pass, "x q y", "xqy", 2},
      // Only the binding's combination is withheld; Control+Q would quit the editor unsaved.
      {"with its modifier", {{kLeftControl, kQ}}, TapResult::drop, "x q ctrl+q y", "xqy", 4},
      {"under Caps Lock",
       {{kLeftControl, kQ}},
       TapResult::drop,
       "Caps_Lock x ctrl+q y Caps_Lock",
       "XY",
       2},
      // Keys typed (or a paste posted) while the dropped key is still held reach the editor.
      {"typed while held", {{kQ}}, TapResult::drop, "x q+y z", "xyz", 2},
  };
  for (const auto& c : cases) {
    const auto typed = typeIntoEditor(c.bindings, c.forQ, c.keys);
    EXPECT_EQ(typed.text, c.text) << c.what;
    EXPECT_EQ(typed.qEvents, c.qEvents) << c.what;
  }
}

TEST(X11KeyTap, EveryLockOfTheModifierMapIsGrabbed) {
  ScrollLockOnMod3 scrollLock;
  const auto typed =
      typeIntoEditor({{kQ}}, platform::TapResult::drop, "Scroll_Lock x q y Scroll_Lock");
  EXPECT_EQ(typed.text, "xy");
  EXPECT_EQ(typed.qEvents, 2u);
}

// Off its run loop nobody answers the tap's grabs: they must go, or the keyboard freezes.
TEST(X11KeyTap, ATapOffItsRunLoopLeavesTheKeyboardAlone) {
  const auto typed =
      typeIntoEditor({{kQ}}, platform::TapResult::drop, "x q y", {.offTheLoop = true});
  EXPECT_EQ(typed.text, "xqy");
  EXPECT_EQ(typed.qEvents, 0u);
}

// A callback that does not answer a bound key soon has it replayed: typing goes on meanwhile,
// and its late answer drops nothing.
TEST(X11KeyTap, AKeyASlowCallbackHoldsIsReplayed) {
  SlowAnswer slow;
  const auto typed = typeIntoEditor({{kQ}}, platform::TapResult::drop, "x q y", {.slowQ = &slow});
  EXPECT_EQ(typed.text, "xqy");
  EXPECT_EQ(typed.qEvents, 2u);
}

TEST(X11KeyTap, AKeyAnotherClientGrabbedSwitchesTheTapOffOnce) {
  const auto marker =
      std::filesystem::temp_directory_path() / ("kestrio-grabkey-" + std::to_string(getpid()));
  std::filesystem::remove(marker);
  const RunningApp grabber({"/usr/bin/python3", "-c",
                            "import sys, time\n"
                            "from Xlib import display, X, XK\n"
                            "d = display.Display()\n"
                            "code = d.keysym_to_keycode(XK.string_to_keysym('q'))\n"
                            "d.screen().root.grab_key(code, X.AnyModifier, False, X.GrabModeAsync,"
                            " X.GrabModeAsync)\n"
                            "d.sync()\n"
                            "open(sys.argv[1], 'w').write('held')\n"
                            "time.sleep(60)\n",
                            marker.string()});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));

  TapHarness harness(platform::TapOptions::defaultFilter, {{kQ}, {kLeftControl, kA}}, nullptr);
  ASSERT_TRUE(harness.created());
  const auto seen = harness.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, EventType::tapDisabledByUserInput);
  EXPECT_FALSE(harness.tap().isEnabled());

  // Enabled again it keeps what it could grab and observes, without another notification.
  harness.tap().enable(true);
  EXPECT_TRUE(harness.tap().isEnabled());
  harness.clear();
  shell("xdotool key a");
  const auto after = harness.waitFor(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].type, EventType::keyDown);
  std::filesystem::remove(marker);
}

TEST(X11KeyCodes, KeysymsGiveThePositionsOfAUsKeyboard) {
  const std::pair<KeySym, std::int64_t> cases[] = {
      {XK_a, 0},      {XK_z, 6},          {XK_1, 18},         {XK_0, 29},       {XK_Return, 36},
      {XK_space, 49}, {XK_Escape, 53},    {XK_BackSpace, 51}, {XK_Delete, 117}, {XK_F1, 122},
      {XK_F12, 111},  {XK_KP_Enter, 76},  {XK_KP_5, 87},      {XK_Shift_R, 60}, {XK_Super_L, 55},
      {XK_Alt_R, 61}, {XK_Control_R, 62}, {XK_Caps_Lock, 57}, {XK_Left, 123},   {XK_grave, 50},
  };
  for (const auto& [keysym, code] : cases) {
    EXPECT_EQ(x11::virtualKeyForKeysym(keysym), code) << XKeysymToString(keysym);
  }
  EXPECT_FALSE(x11::virtualKeyForKeysym(XK_A));  // shifted levels are not keys
}

TEST(X11KeyCodes, TheSessionsLayoutMapsBothWays) {
  auto connection = x11::Connection::open();
  ASSERT_TRUE(connection);
  const auto map = x11::KeyCodeMap::read(connection->display());
  for (const auto& [keysym, code] : {std::pair{XK_a, 0L}, {XK_KP_7, 89L}, {XK_Control_L, 59L}}) {
    const KeyCode keycode = XKeysymToKeycode(connection->display(), keysym);
    ASSERT_NE(keycode, 0);
    EXPECT_EQ(map.virtualKey(keycode), code);
    const auto back = map.keycodes(code);
    EXPECT_NE(std::find(back.begin(), back.end(), keycode), back.end());
  }
  // A key without a virtual key code keeps a code of its own, and maps back to itself.
  int minimum = 0, maximum = 0;
  XDisplayKeycodes(connection->display(), &minimum, &maximum);
  for (int keycode = minimum; keycode <= maximum; ++keycode) {
    const auto code = map.virtualKey(static_cast<KeyCode>(keycode));
    if (code < x11::kUnmappedBase) continue;
    EXPECT_EQ(code, x11::kUnmappedBase + keycode);
    EXPECT_EQ(map.keycodes(code), std::vector<KeyCode>{static_cast<KeyCode>(keycode)});
    break;
  }
}

}  // namespace
