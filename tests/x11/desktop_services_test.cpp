// The desktop services against the real desktop: applications and windows as the window manager
// and xdotool/xwininfo see them, the panel as the Dock, the pointer, secure input, and the end
// of the session when the display goes away.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/permissions.h"
#include "platform/pointer.h"
#include "platform/process.h"
#include "platform/run_loop.h"
#include "platform/session.h"
#include "platform/window_list.h"
#include "platform/workspace.h"
#include "platform/x11/connection.h"
#include "platform/x11/main_connection.h"
#include "real_desktop.h"

namespace {

using namespace std::chrono_literals;
using desktop::eventually;
using desktop::mousepad;
using desktop::runMainLoopUntil;
using desktop::RunningApp;
using desktop::shell;
namespace windows = platform::windows;
namespace ax = platform::ax;

const windows::Property* entryFor(const windows::PropertyArray& list, unsigned long window) {
  for (const auto& entry : list) {
    const auto* number = entry.find(windows::kCGWindowNumber);
    if (number && number->get<windows::Integer>() &&
        number->get<windows::Integer>()->value == static_cast<std::int64_t>(window)) {
      return &entry;
    }
  }
  return nullptr;
}

// Events a round trip already pulled into Xlib's queue leave nothing on the socket; they must
// still reach their handlers, and a handler that removes itself hears no more.
TEST(X11MainConnection, QueuedEventsReachTheirHandlersUntilRemoved) {
  auto& connection = x11::mainConnection();
  ::Display* display = connection.display();
  const ::Window window = XCreateSimpleWindow(display, connection.root(), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const ::Atom name = connection.atom("KESTRIO_TEST_PROPERTY");
  int heard = 0;
  int heardElsewhere = 0;
  x11::EventSubscription subscription;
  subscription = x11::onEvent(window, PropertyNotify, [&](const XEvent& event) {
    if (event.xproperty.atom != name) return;
    ++heard;
    subscription.reset();
  });
  const auto other =
      x11::onEvent(connection.root(), PropertyNotify, [&](const XEvent&) { ++heardElsewhere; });
  const unsigned char value = 1;
  for (int i = 0; i < 2; ++i) {
    XChangeProperty(display, window, name, XA_CARDINAL, 8, PropModeReplace, &value, 1);
  }
  XSync(display, False);  // both events are now in Xlib's queue, none on the socket
  EXPECT_TRUE(runMainLoopUntil([&] { return heard > 0; }, 5));
  runMainLoopUntil([] { return false; }, 0.2);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(heardElsewhere, 0);
  XDestroyWindow(display, window);
  XFlush(display);
}

TEST(X11Workspace, FrontmostFollowsActivationAndNotifiesOncePerApplication) {
  const RunningApp xterm({"xterm", "-title", "kestrio-probe"}, "xterm");
  const RunningApp editor(mousepad(), "mousepad");

  xterm.activate();
  auto front = platform::workspace::frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, xterm.pid());
  EXPECT_EQ(front->bundleIdentifier, "xterm");
  EXPECT_EQ(front->localizedName, "XTerm");

  std::vector<platform::workspace::RunningApplication> heard;
  auto token = platform::workspace::observeDidActivateApplication(
      [&](const auto& application) { heard.push_back(application); });
  editor.activate();
  ASSERT_TRUE(runMainLoopUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.front().pid, editor.pid());
  EXPECT_EQ(heard.front().bundleIdentifier, "mousepad");
  EXPECT_EQ(platform::workspace::frontmostApplication()->pid, editor.pid());

  // Back and forth: one notification per change of application, none once the token is gone.
  xterm.activate();
  ASSERT_TRUE(runMainLoopUntil([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard.back().pid, xterm.pid());
  token = platform::workspace::observeDidActivateApplication([](const auto&) {});
  editor.activate();
  runMainLoopUntil([] { return false; }, 0.5);
  EXPECT_EQ(heard.size(), 2u);
}

TEST(X11Workspace, RunningApplicationsByIdentifierAndPid) {
  const RunningApp xterm({"xterm"}, "xterm");
  const auto found = platform::workspace::runningApplications("xterm");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.front().pid, xterm.pid());
  EXPECT_EQ(platform::workspace::runningApplication(xterm.pid())->localizedName, "XTerm");
  EXPECT_FALSE(platform::workspace::runningApplication(0x7ffffff0));
  EXPECT_TRUE(platform::workspace::runningApplications("XTerm").empty());
}

TEST(X11Workspace, UrlsNeedASchemeToOpen) {
  EXPECT_FALSE(platform::workspace::urlWithString("has space"));
  EXPECT_FALSE(platform::workspace::urlWithString("bad%zz"));
  const auto relative = platform::workspace::urlWithString("no-scheme");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(platform::workspace::openUrl(*relative));
}

TEST(X11WindowList, EditorBoundsMatchTheServerWithTheFrame) {
  const RunningApp editor(mousepad(), "mousepad");
  const std::string& id = editor.window();
  const unsigned long window = std::stoul(id);
  shell("xdotool windowmove " + id + " 100 120 windowsize " + id + " 500 300");
  editor.activate();
  // The window manager places and sizes a new window in steps: wait for the size asked for.
  ASSERT_TRUE(eventually([&] {
    const auto geometry = shell("xwininfo -id " + id).output;
    return geometry.find("Width: 500") != std::string::npos &&
           geometry.find("Height: 300") != std::string::npos;
  }));

  const auto info = windows::copyWindowInfo(
      windows::kCGWindowListOptionOnScreenOnly | windows::kCGWindowListExcludeDesktopElements,
      windows::nullWindowID);
  ASSERT_TRUE(info);
  const auto* list = info->get<windows::PropertyArray>();
  ASSERT_TRUE(list);
  const auto* entry = entryFor(*list, window);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->find(windows::kCGWindowOwnerPID)->get<windows::Integer>()->value, editor.pid());
  EXPECT_EQ(*entry->find(windows::kCGWindowOwnerName)->get<std::string>(), "Mousepad");
  EXPECT_EQ(entry->find(windows::kCGWindowLayer)->get<windows::Integer>()->value, 0);

  // xwininfo gives the client area; the frame extents widen it to what the user sees.
  const auto info2 = shell("xwininfo -id " + id).output;
  const auto field = [&](const std::string& name) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(info2, match, std::regex(name + ":\\s+(-?\\d+)"))) << name;
    return std::stod(match[1]);
  };
  const auto extents = shell("xprop -id " + id + " _NET_FRAME_EXTENTS | sed 's/.*= //'").output;
  double left = 0, right = 0, top = 0, bottom = 0;
  ASSERT_EQ(std::sscanf(extents.c_str(), "%lf, %lf, %lf, %lf", &left, &right, &top, &bottom), 4);
  const auto rect =
      windows::rectFromDictionaryRepresentation(*entry->find(windows::kCGWindowBounds));
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->x, field("Absolute upper-left X") - left);
  EXPECT_EQ(rect->y, field("Absolute upper-left Y") - top);
  EXPECT_EQ(rect->width, 500 + left + right);
  EXPECT_EQ(rect->height, 300 + top + bottom);

  // Front to back: the panel's layer first, then the active editor before other windows.
  const auto layer = [](const windows::Property& e) {
    return e.find(windows::kCGWindowLayer)->get<windows::Integer>()->value;
  };
  EXPECT_EQ(layer(list->front()), 20);
  const auto firstNormal =
      std::find_if(list->begin(), list->end(), [&](const auto& e) { return layer(e) == 0; });
  ASSERT_NE(firstNormal, list->end());
  EXPECT_EQ(&*firstNormal, entry);

  // Off screen once minimized, unless every window is asked for.
  shell("xdotool windowminimize --sync " + id);
  const auto onScreen = windows::copyWindowInfo(windows::kCGWindowListOptionOnScreenOnly, 0);
  EXPECT_FALSE(entryFor(*onScreen->get<windows::PropertyArray>(), window));
  const auto all = windows::copyWindowInfo(0, 0);
  EXPECT_TRUE(entryFor(*all->get<windows::PropertyArray>(), window));
}

TEST(X11Dock, ThePanelIsTheDockWithTheStripItReserves) {
  const auto docks = platform::workspace::runningApplications("com.apple.dock");
  ASSERT_EQ(docks.size(), 1u);
  EXPECT_EQ(docks.front().localizedName, "Tint2");
  const auto children =
      ax::copyAttributeValue(ax::applicationElement(docks.front().pid), "AXChildren");
  const auto items = children.elements();
  ASSERT_TRUE(items && !items->empty());
  const auto position = ax::copyAttributeValue(items->front(), "AXPosition").valueAs<ax::Point>();
  const auto size = ax::copyAttributeValue(items->front(), "AXSize").valueAs<ax::Size>();
  ASSERT_TRUE(position && size);
  // The session's panel: 32 px along the bottom of a 1280x800 screen.
  EXPECT_EQ(position->x, 0);
  EXPECT_EQ(position->y, 800 - 32);
  EXPECT_EQ(size->width, 1280);
  EXPECT_EQ(size->height, 32);
  // The workarea the window manager derives from the strut agrees.
  EXPECT_THAT(shell("xprop -root _NET_WORKAREA").output, testing::HasSubstr("0, 0, 1280, 768"));
  // xterm is not on the accessibility bus, which the session runs: trusted, but the application
  // cannot be messaged.
  const RunningApp xterm({"xterm"}, "xterm");
  EXPECT_EQ(ax::copyAttributeValue(ax::applicationElement(xterm.pid()), "AXChildren").error,
            ax::AXError::cannotComplete);
  EXPECT_TRUE(ax::isProcessTrusted());
}

TEST(X11Pointer, FollowsXdotool) {
  for (const auto& [x, y] : {std::pair{10, 20}, std::pair{1279, 799}, std::pair{640, 400}}) {
    shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    const auto location = platform::pointer::locationOfEmptyEvent();
    ASSERT_TRUE(location);
    EXPECT_EQ(location->x, x);
    EXPECT_EQ(location->y, y);
  }
}

TEST(X11Session, SecureInputWhileAnotherClientHoldsTheKeyboard) {
  EXPECT_FALSE(ax::isSecureEventInputEnabled());
  const auto marker =
      std::filesystem::temp_directory_path() / ("kestrio-grab-" + std::to_string(getpid()));
  std::filesystem::remove(marker);
  RunningApp grabber(
      {"/usr/bin/python3", "-c",
       "import sys, time\n"
       "from Xlib import display, X\n"
       "d = display.Display()\n"
       "status = d.screen().root.grab_keyboard(False, X.GrabModeAsync, X.GrabModeAsync,"
       " X.CurrentTime)\n"
       "d.sync()\n"
       "open(sys.argv[1], 'w').write(str(status))\n"
       "time.sleep(60)\n",
       marker.string()});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
  std::ifstream status(marker);
  ASSERT_EQ(std::string(std::istreambuf_iterator<char>(status), {}), "0") << "grab refused";
  // An answer asked on the root is kept for two seconds, so the grab shows within that.
  EXPECT_TRUE(eventually([] { return ax::isSecureEventInputEnabled(); }));
  EXPECT_FALSE(platform::session::secureInputPid());  // the server does not say who
  grabber.stop();
  EXPECT_TRUE(eventually([] { return !ax::isSecureEventInputEnabled(); }));
  std::filesystem::remove(marker);
}

// Asking must not make the focused application announce a focus change: a grab on the root tells
// the focused window it lost the keyboard and got it back, GTK announces both, and the focus
// observer, asking again on each, kept the run loop busy enough to lose a paste's clipboard.
TEST(X11Session, AskingAboutSecureInputAnnouncesNoFocusChange) {
  const auto log =
      std::filesystem::temp_directory_path() / ("kestrio-focus-events-" + std::to_string(getpid()));
  std::filesystem::remove(log);
  const auto lines = [&] {
    std::ifstream in(log);
    std::vector<std::string> read;
    for (std::string line; std::getline(in, line);) read.push_back(line);
    return read;
  };
  const RunningApp editor(mousepad({"--disable-server"}), "mousepad");
  editor.activate();
  // GTK sends focus events only while someone listens for them.
  RunningApp listener({"/usr/bin/python3", "-c",
                       "import sys, gi\n"
                       "gi.require_version('Atspi', '2.0')\n"
                       "from gi.repository import Atspi\n"
                       "out = open(sys.argv[1], 'w', buffering=1)\n"
                       "def heard(event):\n"
                       "    out.write('%s %d\\n' % (event.type, event.detail1))\n"
                       "listener = Atspi.EventListener.new(heard)\n"
                       "listener.register('object:state-changed:focused')\n"
                       "out.write('ready\\n')\n"
                       "Atspi.event_main()\n",
                       log.string()});
  ASSERT_TRUE(eventually([&] { return !lines().empty(); }));
  // Longer than an answer that moved the focus is kept, so the first question asks the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const auto before = lines().size();
  for (int question = 0; question < 3; ++question) {
    EXPECT_FALSE(ax::isSecureEventInputEnabled());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto after = lines();
  EXPECT_EQ(after.size(), before) << "the editor announced: "
                                  << (after.size() > before ? after[before] : "");
  listener.stop();
  std::filesystem::remove(log);
}

// A key typed while the helper asks holds the keyboard for that moment; it must still reach the
// focused window. The key is typed exactly then: right after the helper's grab request, from
// inside Xlib's after-request hook on the helper's connection.
struct TypedDuringTheQuestion {
  x11::Connection* typist = nullptr;
  ::Window window = 0;
  ::KeyCode key = 0;
  bool typed = false;
};
TypedDuringTheQuestion* typedDuring = nullptr;

int typeIfTheHelperHoldsTheKeyboard(::Display*) {
  auto& state = *typedDuring;
  if (state.typed) return 0;
  ::Display* display = state.typist->display();
  const int status =
      XGrabKeyboard(display, state.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status == GrabSuccess) {
    XUngrabKeyboard(display, CurrentTime);
  } else {
    XTestFakeKeyEvent(display, state.key, True, CurrentTime);
    state.typed = true;
  }
  XSync(display, False);
  return 0;
}

TEST(X11Session, AKeyTypedWhileAskingAboutSecureInputReachesTheFocusedWindow) {
  auto typist = x11::Connection::open();
  ASSERT_TRUE(typist);
  ::Display* display = typist->display();
  const ::Window window = XCreateSimpleWindow(display, typist->root(), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(display, window, "kestrio-typist");
  XSelectInput(display, window, KeyPressMask);
  XMapWindow(display, window);
  XSync(display, False);
  ASSERT_TRUE(eventually([&] {
    shell("xdotool windowactivate --sync " + std::to_string(window) + " 2>/dev/null");
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == window;
  }));
  TypedDuringTheQuestion state{&*typist, window, XKeysymToKeycode(display, XK_a)};
  typedDuring = &state;
  ::Display* helper = x11::mainConnection().display();
  const auto previous = XSetAfterFunction(helper, typeIfTheHelperHoldsTheKeyboard);
  EXPECT_TRUE(eventually([&] {
    ax::isSecureEventInputEnabled();
    return state.typed;
  })) << "the helper never held the keyboard";
  XSetAfterFunction(helper, previous);
  typedDuring = nullptr;
  XTestFakeKeyEvent(display, state.key, False, CurrentTime);
  XSync(display, False);
  XEvent event;
  const bool arrived = eventually(
      [&] {
        XSync(display, False);
        return XCheckTypedWindowEvent(display, window, KeyPress, &event) != 0;
      },
      5s);
  ASSERT_TRUE(arrived) << "the key went to the helper";
  EXPECT_EQ(event.xkey.keycode, state.key);
  XDestroyWindow(display, window);
  XSync(display, False);
}

TEST(X11Permissions, MicrophoneFollowsCaptureDevices) {
  bool openable = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("c") &&
        access(entry.path().c_str(), R_OK | W_OK) == 0) {
      openable = true;
    }
  }
  EXPECT_EQ(platform::permissions::audioAuthorizationStatus(),
            openable ? platform::permissions::AuthorizationStatus::authorized
                     : platform::permissions::AuthorizationStatus::restricted);
}

// A display of the test's own, so killing it leaves the session's alone.
struct PrivateDisplay {
  std::optional<RunningApp> server;
  std::string name;
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", fd, "-nolisten", "tcp"},
                   desktop::Streams{.error = "/dev/null"});
    close(fds[1]);
    char buffer[32] = {};
    const auto got = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (got > 0) name = ":" + std::to_string(std::atoi(buffer));
  }
};

TEST(X11SessionEnd, DisplayKilledMidRunStopsTheRunWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PrivateDisplay display;
        if (display.name.empty()) std::_Exit(3);
        setenv("DISPLAY", display.name.c_str(), 1);
        auto& application = platform::Application::shared();
        const pid_t server = display.server->pid();
        platform::RunLoop::main().after(0.3, platform::RunLoopMode::commonModes,
                                        [server] { kill(server, SIGKILL); });
        platform::RunLoop::main().after(10, platform::RunLoopMode::commonModes,
                                        [] { std::_Exit(4); });
        application.run();
        const auto failure = application.sessionFailure();
        platform::Process::writeStandardError(failure ? *failure + "\n" : "no failure\n");
        std::_Exit(failure ? 1 : 0);
      },
      testing::ExitedWithCode(1), "the X display :[0-9]+ went away");
}

TEST(X11SessionEnd, NoDisplayAtStartIsOneLineAndStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":31999", 1);
        platform::Application::shared();
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "^kestrio-mac-helper: cannot open X display \":31999\"\n$");
}

}  // namespace
