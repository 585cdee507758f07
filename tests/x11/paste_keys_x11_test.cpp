// The paste chord posted through XTest into real applications, on several keyboard layouts:
// the application must ask for the clipboard and the text must land in its document.
// gtest before Xlib, whose None macro would clash with gtest's own None.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keyboard/posted_event_mark.h"
#include "platform/event_posting.h"
#include "platform/keyboard_layout.h"
#include "platform/pasteboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/main_connection.h"
#include "platform/x11/posted_events.h"
#include "platform/x11/xkb_keymap.h"
#include "real_desktop.h"

namespace {

using desktop::capture;
using desktop::runMainLoopUntil;
using desktop::RunningApp;
using platform::Pasteboard;
using platform::PasteboardItem;
using platform::PasteboardType;

const PasteboardType plain(platform::pasteboardTypeString);

// The layout for one test, back to US afterwards whatever happens.
class Layout {
 public:
  explicit Layout(const std::string& name) { set(name); }
  ~Layout() { set("us"); }
  static void set(const std::string& name) {
    ASSERT_TRUE(capture({"setxkbmap", name}).has_value()) << "setxkbmap " << name;
  }
};

// A key held through another input source (xdotool's XTest), released at the end.
class HeldKey {
 public:
  explicit HeldKey(std::string key) : key_(std::move(key)) {
    EXPECT_TRUE(capture({"xdotool", "keydown", key_}).has_value());
  }
  ~HeldKey() { capture({"xdotool", "keyup", key_}); }

 private:
  std::string key_;
};

class Provider final : public platform::PasteboardItemDataProvider {
 public:
  explicit Provider(std::string text) : text_(std::move(text)) {}
  void provideDataForType(Pasteboard&, PasteboardItem& item, const PasteboardType& type) override {
    ++provided;
    item.setString(text_, type);
  }
  void finishedWithDataProvider(Pasteboard&) override {}
  int provided = 0;

 private:
  std::string text_;
};

// The chord as the paste transaction posts it: the layout's "v" with exactly Command.
void postCommandV() {
  const auto source =
      platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
  ASSERT_TRUE(source.has_value());
  const auto key = platform::keyboard_layout::commandKeyCode(u'v');
  ASSERT_TRUE(key.has_value());
  const auto down = platform::KeyboardEvent::create(*source, *key, true);
  const auto up = platform::KeyboardEvent::create(*source, *key, false);
  ASSERT_TRUE(down && up);
  for (const auto& event : {*down, *up}) {
    event.setFlags(platform::eventFlagMaskCommand);
    event.setSourceUserData(kPostedEventMark);
  }
  platform::postEvent(platform::EventPostLocation::hidEventTap, *down);
  platform::postEvent(platform::EventPostLocation::hidEventTap, *up);
}

::KeyCode xKeycode(platform::KeyCode key) {
  const auto keymap = x11::XkbKeymap::fetch(x11::mainConnection().display());
  return keymap ? keymap->keycode(key).value_or(0) : 0;
}

bool isDown(::KeyCode keycode) {
  std::array<char, 32> keys{};
  XQueryKeymap(x11::mainConnection().display(), keys.data());
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

TEST(X11KeyboardLayout, TheKeyThatTypesACharacterFollowsTheLayout) {
  constexpr platform::KeyCode anyKey = 0xFFFE;  // a key without a virtual code of its own
  constexpr platform::KeyCode noKey = 0xFFFF;
  struct Case {
    const char* layout;
    char16_t character;
    platform::KeyCode expected;  // named by keysym, as the key tap names keys
  };
  const std::vector<Case> cases{
      {"us", u'v', 9}, {"us", u'k', 40}, {"dvorak", u'v', 9},       {"dvorak", u'k', 40},
      {"de", u'z', 6}, {"de", u'y', 16}, {"de", u'\u00F6', anyKey}, {"us", u'\u00F6', noKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " U+" + std::to_string(c.character));
    Layout layout(c.layout);
    const auto code = platform::keyboard_layout::commandKeyCode(c.character);
    if (c.expected == noKey) {
      EXPECT_EQ(code, std::nullopt);
      continue;
    }
    ASSERT_TRUE(code.has_value());
    if (c.expected != anyKey) {
      EXPECT_EQ(*code, c.expected);
    }
    // The poster's X key for that code types the character in this layout.
    const auto keymap = x11::XkbKeymap::fetch(x11::mainConnection().display());
    ASSERT_TRUE(keymap.has_value());
    const auto keycode = keymap->keycode(*code);
    ASSERT_TRUE(keycode.has_value());
    EXPECT_EQ(keymap->keysym(*keycode, keymap->currentGroup(), 0), ::KeySym(c.character));
  }
}

// This process's connections to the display, as the server counts them.
int ownConnections() {
  XResClientIdSpec spec{0, XRES_CLIENT_ID_PID_MASK};  // every client's process
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(x11::mainConnection().display(), 1, &spec, &count, &ids) != Success) {
    return -1;
  }
  int own = 0;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientPid(&ids[i]) == getpid()) ++own;
  }
  XResClientIdsDestroy(count, ids);
  return own;
}

// Off the main thread a key goes out over the thread's own connection, kept for the thread's
// life, rather than over a display opened and closed for each key.
TEST(X11KeyPosting, AThreadPostsOverOneConnectionOfItsOwn) {
  const auto source = platform::EventSource::create(platform::EventSourceStateID::privateState);
  ASSERT_TRUE(source.has_value());
  constexpr platform::KeyCode shift = 56;  // types nothing in the focused window
  const auto down = platform::KeyboardEvent::create(*source, shift, true);
  const auto up = platform::KeyboardEvent::create(*source, shift, false);
  ASSERT_TRUE(down && up);
  const int before = ownConnections();
  ASSERT_GT(before, 0);

  std::mutex mutex;
  std::condition_variable changed;
  int posted = 0;   // keys the thread posted
  int allowed = 0;  // keys it may post; past 2 it may end
  std::thread poster([&] {
    for (int key = 0; key < 2; ++key) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return allowed > key; });
      lock.unlock();
      platform::postEvent(platform::EventPostLocation::hidEventTap, *down);
      platform::postEvent(platform::EventPostLocation::hidEventTap, *up);
      lock.lock();
      ++posted;
      changed.notify_all();
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return allowed > 2; });
  });
  const auto step = [&](int keys) {
    std::unique_lock lock(mutex);
    allowed = keys;
    changed.notify_all();
    changed.wait(lock, [&] { return posted >= keys || keys > 2; });
  };
  step(1);
  EXPECT_EQ(ownConnections(), before + 1);
  step(2);
  EXPECT_EQ(ownConnections(), before + 1);
  step(3);
  poster.join();
  EXPECT_TRUE(runMainLoopUntil([&] { return ownConnections() == before; }, 5));
}

// A new event's held flags read the modifier map, as the key tap does: Super moved to Mod3 (as
// some layouts have it) is still Command.
TEST(X11KeyPosting, HeldFlagsFollowTheModifierMap) {
  struct Restore {
    ~Restore() { capture({"xmodmap", "-e", "remove mod3 = Super_L", "-e", "add mod4 = Super_L"}); }
  } restore;
  ASSERT_TRUE(
      capture({"xmodmap", "-e", "remove mod4 = Super_L", "-e", "add mod3 = Super_L"}).has_value());
  HeldKey super("Super_L");
  const auto source =
      platform::EventSource::create(platform::EventSourceStateID::combinedSessionState);
  ASSERT_TRUE(source.has_value());
  const auto event = platform::KeyboardEvent::create(*source, 0, true);
  ASSERT_TRUE(event.has_value());
  EXPECT_NE(event->flags() & platform::eventFlagMaskCommand, 0u);
  EXPECT_EQ(event->flags() & platform::eventFlagMaskAlternate, 0u);
}

struct PasteCase {
  const char* name;
  const char* layout;
  const char* application;  // an editor of desktop::editors(), or a terminal of terminals()
  const char* heldKey;      // held by the user during the paste; empty for none
  std::string text;
  platform::KeyCode chordKey = 9;  // the key the chord presses: V, or Insert (114)
};

// A terminal as Debian installs it, running `cat` into a file.
struct Terminal {
  const char* name;
  // `dir`: a scratch folder of the case's, for what the command needs written.
  std::vector<std::string> (*command)(const std::string& shell, const std::filesystem::path& dir);
  const char* windowClass;
  // Where the class has other windows too (a first-run wizard), the terminal's title.
  const char* windowName = nullptr;
  // What a new user does first to reach the terminal; null for nothing.
  void (*firstRun)(const std::string& window) = nullptr;
};
// Most of these take the command as one argument that they split as a shell would.
std::string quotedShell(const std::string& shell) { return "sh -c '" + shell + "'"; }
const std::vector<Terminal>& terminals() {
  static const std::vector<Terminal> all{
      {"xterm",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"xterm", "-e", "sh", "-c", shell};
       },
       "xterm"},
      // As some users set it up: its own Control+Shift+V changes nothing.
      {"xterm_translated",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{
             "xterm",
             "-xrm",
             "XTerm*VT100.translations: #override Ctrl Shift <Key>V: insert-selection(CLIPBOARD)",
             "-e",
             "sh",
             "-c",
             shell};
       },
       "xterm"},
      {"urxvt",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"urxvt", "-e", "sh", "-c", shell};
       },
       "urxvt"},
      {"st",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"stterm", "-e", "sh", "-c", shell};
       },
       "st"},
      {"lxterminal",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"lxterminal", "-e", "sh", "-c", shell};
       },
       "lxterminal"},
      {"xfce4-terminal",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{
             "xfce4-terminal", "--disable-server", "-x", "sh", "-c", shell};
       },
       "xfce4-terminal"},
      {"kitty",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"kitty", "sh", "-c", shell};
       },
       "kitty"},
      {"alacritty",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"alacritty", "-e", "sh", "-c", shell};
       },
       "Alacritty"},
      // Its client asks its D-Bus service for the window and leaves: the window belongs to the
      // service, which stays until the shell in it ends.
      {"gnome-terminal",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"gnome-terminal", "--", "sh", "-c", shell};
       },
       "Gnome-terminal"},
      // Its Shift+Insert reads CLIPBOARD too.
      {"konsole",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"konsole", "-e", "sh", "-c", shell};
       },
       "konsole"},
      {"terminator",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"terminator", "-x", "sh", "-c", shell};
       },
       "terminator"},
      {"tilix",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"tilix", "-e", quotedShell(shell)};
       },
       "tilix"},
      {"mate-terminal",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{
             "mate-terminal", "--disable-factory", "-x", "sh", "-c", shell};
       },
       "mate-terminal"},
      {"qterminal",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"qterminal", "-e", quotedShell(shell)};
       },
       "qterminal"},
      {"sakura",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"sakura", "-x", quotedShell(shell)};
       },
       "sakura"},
      // Its first start covers the terminal with a scale dialog: its Done button, 23 px below the
      // middle of the default 482x290 window, is clicked as a new user would.
      {"terminology",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"terminology", "-e", quotedShell(shell)};
       },
       "terminology", nullptr,
       [](const std::string& window) {
         capture({"xdotool", "windowactivate", "--sync", window});
         capture({"xdotool", "mousemove", "--window", window, "241", "168", "click", "1"});
       }},
      // Shown at once with --show. Its -e types the command into a shell that may not read it
      // yet; the user's shell (SHELL) runs it instead.
      {"guake",
       [](const std::string& shell, const std::filesystem::path& dir) {
         const auto script = dir / "shell";
         std::ofstream(script) << "#!/bin/sh\n" << shell << "\n";
         std::filesystem::permissions(script, std::filesystem::perms::owner_all);
         return std::vector<std::string>{"env", "SHELL=" + script.string(), "guake", "--show"};
       },
       "guake"},
      // Its first start also opens the configuration wizard, in a window of the same class.
      {"tilda",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"tilda", "-c", quotedShell(shell)};
       },
       "tilda", "tilda"},
      // Names its window's instance after the command ("sh"); the class is Eterm.
      {"eterm",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"Eterm", "-e", "sh", "-c", shell};
       },
       "Eterm"},
      {"kgx",
       [](const std::string& shell, const std::filesystem::path&) {
         return std::vector<std::string>{"kgx", "--", "sh", "-c", shell};
       },
       "kgx"},
  };
  return all;
}

// Ends the terminal's shell, which closes a window that a service rather than the started
// process owns.
class ShellEnder {
 public:
  explicit ShellEnder(std::filesystem::path pidFile) : pidFile_(std::move(pidFile)) {}
  ~ShellEnder() {
    const auto pid = std::atoi(desktop::readFile(pidFile_).value_or("").c_str());
    if (pid > 0) ::kill(pid, SIGKILL);
  }

 private:
  std::filesystem::path pidFile_;
};

void PrintTo(const PasteCase& c, std::ostream* out) { *out << c.name; }

class X11PasteChord : public testing::TestWithParam<PasteCase> {};

TEST_P(X11PasteChord, TheApplicationPastesTheClipboard) {
  const auto& c = GetParam();
  Layout layout(c.layout);
  const desktop::ScratchFolder dir;
  const auto file = dir.file("document.txt");
  std::unique_ptr<RunningApp> application;
  std::string expected = c.text;
  const std::string program = c.application;
  const auto terminal = std::find_if(terminals().begin(), terminals().end(),
                                     [&](const Terminal& t) { return t.name == program; });
  std::optional<ShellEnder> shellEnder;
  if (terminal != terminals().end()) {
    std::filesystem::remove(file);
    shellEnder.emplace(dir.path() / "shell.pid");
    // Raw: each pasted byte reaches the file at once, with no line to end. The scratch folder's
    // path needs no quoting, and some terminals quote the command themselves.
    application = std::make_unique<RunningApp>(
        terminal->command("echo $$ > " + (dir.path() / "shell.pid").string() +
                              "; stty raw -echo; exec cat > " + file.string(),
                          dir.path()),
        terminal->windowClass, std::chrono::seconds(20),
        terminal->windowName ? terminal->windowName : "");
  } else {
    const auto& editors = desktop::editors();
    const auto editor = std::find_if(editors.begin(), editors.end(),
                                     [&](const desktop::Editor& e) { return e.name == program; });
    ASSERT_NE(editor, editors.end()) << program;
    if (editor->savesTrailingNewline) expected += '\n';
    application = std::make_unique<RunningApp>(editor->command(file), editor->windowClass);
  }
  if (terminal != terminals().end()) {
    // The shell's redirection makes the file: the terminal's input now goes to cat.
    ASSERT_TRUE(runMainLoopUntil([&] { return std::filesystem::exists(file); }, 10));
    if (terminal->firstRun) terminal->firstRun(application->window());
  }
  application->activate();

  auto provider = std::make_shared<Provider>(c.text);
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem item;
  ASSERT_TRUE(item.setDataProvider(provider, {plain}));
  ASSERT_TRUE(pasteboard.writeObjects({item}));

  std::optional<HeldKey> held;
  if (*c.heldKey != '\0') held.emplace(c.heldKey);
  x11::posted_events::clear();
  postCommandV();
  // The poster announced its keys to the tap with the mark. Claimed at once: a record goes stale
  // after a second, and a busy editor may take longer to ask for the clipboard.
  const auto chordKey =
      xKeycode(c.chordKey == 9 ? *platform::keyboard_layout::commandKeyCode(u'v') : c.chordKey);
  EXPECT_EQ(x11::posted_events::claim(chordKey, true), kPostedEventMark);
  EXPECT_EQ(x11::posted_events::claim(chordKey, false), kPostedEventMark);
  ASSERT_TRUE(runMainLoopUntil([&] { return provider->provided > 0; }, 5))
      << "the application never asked for the clipboard";
  if (held) {
    // The user's key is down again after the chord lifted it.
    EXPECT_TRUE(isDown(xKeycode(58)));
    held.reset();
  }
  // No modifier of the chord stays pressed.
  EXPECT_FALSE(isDown(xKeycode(59)));
  EXPECT_FALSE(isDown(xKeycode(56)));
  if (!held) {
    EXPECT_FALSE(isDown(xKeycode(58)));
  }

  const auto saved = [&] { return desktop::readFile(file) == expected; };
  bool done = false;
  // An editor still busy with the paste may miss a Control+S; it is pressed again until saved.
  for (int attempt = 0; attempt < 3 && !done; ++attempt) {
    if (terminal == terminals().end()) {
      ASSERT_TRUE(capture({"xdotool", "key", "--clearmodifiers", "ctrl+s"}).has_value());
    }
    done = runMainLoopUntil(saved, 3);
  }
  EXPECT_TRUE(done) << "document holds \"" << desktop::readFile(file).value_or("") << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    RealApplications, X11PasteChord,
    testing::Values(PasteCase{"mousepad", "us", "mousepad", "", "pasted é 漢字 👍"},
                    PasteCase{"mousepad_alt_held", "us", "mousepad", "Alt_L", "under alt"},
                    PasteCase{"mousepad_dvorak", "dvorak", "mousepad", "", "on dvorak"},
                    PasteCase{"mousepad_de", "de", "mousepad", "", "auf deutsch"},
                    PasteCase{"gtk4_editor", "us", "gnome-text-editor", "", "GTK 4 é 漢字"},
                    PasteCase{"qt5_editor", "us", "featherpad", "", "Qt 5 é 漢字"},
                    PasteCase{"xterm", "us", "xterm", "", "typed into cat", 114},
                    PasteCase{"xterm_translated", "us", "xterm_translated", "", "typed", 114},
                    PasteCase{"urxvt", "us", "urxvt", "", "into urxvt"},
                    PasteCase{"st", "us", "st", "", "into st"},
                    PasteCase{"lxterminal", "us", "lxterminal", "", "into lxterminal"},
                    PasteCase{"xfce4_terminal", "us", "xfce4-terminal", "", "into xfce4"},
                    PasteCase{"kitty", "us", "kitty", "", "into kitty"},
                    PasteCase{"alacritty", "us", "alacritty", "", "into alacritty"},
                    PasteCase{"gnome_terminal", "us", "gnome-terminal", "", "into gnome"},
                    PasteCase{"konsole", "us", "konsole", "", "into konsole"},
                    PasteCase{"terminator", "us", "terminator", "", "into terminator"},
                    PasteCase{"tilix", "us", "tilix", "", "into tilix"},
                    PasteCase{"mate_terminal", "us", "mate-terminal", "", "into mate"},
                    PasteCase{"qterminal", "us", "qterminal", "", "into qterminal"},
                    PasteCase{"sakura", "us", "sakura", "", "into sakura"},
                    PasteCase{"terminology", "us", "terminology", "", "into terminology"},
                    PasteCase{"guake", "us", "guake", "", "into guake"},
                    PasteCase{"tilda", "us", "tilda", "", "into tilda"},
                    PasteCase{"eterm", "us", "eterm", "", "into eterm", 114},
                    PasteCase{"kgx", "us", "kgx", "", "into kgx"}),
    [](const testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

}  // namespace
