// The whole helper, driven over its pipes as the host drives it, against real applications on a
// real X11 desktop: GTK3, GTK4 and Qt5 editors, xterm, the tint2 panel and the window manager.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "helper_process.h"
#include "real_desktop.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using desktop::Editor;
using desktop::eventually;
using desktop::RunningApp;
using desktop::ScratchFolder;
using desktop::shell;

HelperProcess::Options onThisDesktop() { return HelperProcess::onDemoDesktop(); }

json resultOf(HelperProcess& helper, json command,
              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const std::string id = command["id"];
  helper.send(command);
  return helper.resultFor(id, timeout);
}

json insert(HelperProcess& helper, const std::string& text) {
  return resultOf(helper, {{"cmd", "insert-text"}, {"id", "insert"}, {"text", text}})["data"];
}

std::string largeText() {
  std::string text;
  for (int line = 0; text.size() < 100 * 1024; ++line) {
    text += "line " + std::to_string(line) + ": dictated text with accents é and 漢字 🎤\n";
  }
  return text + "the end";  // the editors' own final line feed stays told apart
}

// Saves the document and returns it as the editor wrote it (`saved`, for the next comparison) and
// without the line feed some editors add of their own.
std::optional<std::string> documentOf(const Editor& editor, const fs::path& file,
                                      std::string& saved) {
  auto written = desktop::saveAndRead(file, saved);
  if (!written) return std::nullopt;
  saved = *written;
  if (editor.savesTrailingNewline && !written->empty() && written->back() == '\n') {
    written->pop_back();
  }
  return written;
}

class EditorInsertion : public ::testing::TestWithParam<Editor> {};

TEST_P(EditorInsertion, EveryTextArrivesExactlyAndTheUsersClipboardComesBack) {
  const Editor& editor = GetParam();
  const ScratchFolder folder;
  const auto file = folder.file("document.txt");
  const RunningApp app(editor.command(file), editor.windowClass);
  app.activate();
  const std::string usersClipboard = "the user's own clipboard ✓";
  desktop::copyToClipboard(usersClipboard);

  HelperProcess helper(onThisDesktop());
  ASSERT_TRUE(helper.readMessage());  // hello
  // Saved once at the end: an editor may add a line feed to the document when it saves.
  std::string expected;
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"ascii", "Plain words, 1-2-3."},
      {"accents", " Crème brûlée à la française, Ærøskøbing."},
      {"cjk", " 日本語の文章と中文句子。"},
      {"emoji", " Astral 🎤👩🏽‍💻🇫🇷 done"},
      {"100 KB", largeText()},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const json reply = insert(helper, text);
    EXPECT_EQ(reply.value("inserted", false), true) << reply.dump();
    expected += text;
    EXPECT_TRUE(eventually([&] { return desktop::clipboard() == usersClipboard; }))
        << "the clipboard was not restored";
  }
  std::string saved;
  const auto document = documentOf(editor, file, saved);
  ASSERT_TRUE(document) << "the document did not change";
  EXPECT_EQ(*document, expected);
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealEditors, EditorInsertion, ::testing::ValuesIn(desktop::editors()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (auto& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// xterm as Debian installs it pastes only PRIMARY (Shift+Insert); some users add a Control+Shift+V
// translation for the clipboard. The dictated text arrives either way.
// An xterm whose program writes every byte it gets to `file`; `options` go before the program.
std::vector<std::string> xtermInto(const fs::path& file, std::vector<std::string> options = {}) {
  std::vector<std::string> command{"xterm"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(
      command.end(),
      {"-e", "sh", "-c", "stty raw -echo; exec cat > " + desktop::shellQuoted(file.string())});
  return command;
}

class TerminalInsertion : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalInsertion, XtermGetsTheText) {
  const ScratchFolder folder;
  const auto typed = folder.path() / "typed";
  std::vector<std::string> options;
  if (GetParam()) {
    options = {"-xrm",
               "XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
               "insert-selection(CLIPBOARD)"};
  }
  const RunningApp xterm(xtermInto(typed, options), "xterm");
  xterm.activate();
  HelperProcess helper(onThisDesktop());
  ASSERT_TRUE(helper.readMessage());
  const std::string text = "echo dictated é 日本 🎤";
  ASSERT_EQ(insert(helper, text)["inserted"], true);
  EXPECT_TRUE(eventually([&] { return desktop::readFile(typed) == text; }))
      << desktop::readFile(typed).value_or("");
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(AsInstalledAndTranslated, TerminalInsertion, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "translated" : "as_installed");
                         });

// Characters the layout lacks are typed through spare keycodes given them for the moment. A
// helper that ends right after typing must still let them arrive, and give the spares back.
TEST(TypedInsertion, AHelperThatEndsAtOnceLeavesNoCharacterInTheKeymap) {
  const ScratchFolder folder;
  const auto typed = folder.path() / "typed";
  const RunningApp xterm(xtermInto(typed), "xterm");
  xterm.activate();
  const std::string text = "\u0298\u01c2 \u2603";  // click letters and a snowman: on no layout here
  const auto onSomeKey = [] {
    const auto keys = desktop::capture({"xmodmap", "-pke"}).value_or("");
    return keys.find("U0298") != std::string::npos || keys.find("U2603") != std::string::npos;
  };
  ASSERT_FALSE(onSomeKey());
  HelperProcess helper(onThisDesktop());
  ASSERT_TRUE(helper.readMessage());
  helper.send({{"cmd", "insert-text"}, {"id", "t"}, {"text", text}, {"method", "type"}});
  helper.closeInput();
  EXPECT_EQ(helper.resultFor("t")["data"]["inserted"], true);
  EXPECT_EQ(helper.waitExit(), 0);
  EXPECT_FALSE(onSomeKey());
  EXPECT_TRUE(eventually([&] { return desktop::readFile(typed) == text; }))
      << desktop::readFile(typed).value_or("");
}

// A GTK3 editor with the helper running: the fixture of the clipboard and key cases.
class MousepadWithHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = folder_.file("document.txt");
    app_.emplace(desktop::editors().front().command(file_), "mousepad");
    app_->activate();
    helper_.emplace(onThisDesktop());
    ASSERT_TRUE(helper_->readMessage());  // hello
  }
  void TearDown() override {
    helper_->closeInput();
    EXPECT_EQ(helper_->waitExit(), 0);
  }
  std::optional<std::string> document() {
    auto saved = desktop::saveAndRead(file_, saved_);
    if (saved) saved_ = *saved;
    return saved;
  }

  ScratchFolder folder_;
  fs::path file_;
  std::string saved_;
  std::optional<RunningApp> app_;
  std::optional<HelperProcess> helper_;
};

TEST_F(MousepadWithHelper, AnImageOnTheClipboardIsRestoredByteForByte) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; i < 70000; ++i) png += static_cast<char>((i * 7919) % 256);  // NULs included
  desktop::copyToClipboard(png, "image/png");

  ASSERT_EQ(insert(*helper_, "over a picture")["inserted"], true);
  EXPECT_EQ(document(), "over a picture");
  EXPECT_TRUE(eventually([&] { return desktop::clipboard("image/png") == png; }));
  const auto targets = desktop::clipboardTargets();
  EXPECT_NE(std::find(targets.begin(), targets.end(), "image/png"), targets.end());
}

TEST_F(MousepadWithHelper, ACopyTheUserMakesDuringThePasteIsKept) {
  desktop::copyToClipboard("before");
  helper_->send({{"cmd", "insert-text"}, {"id", "insert"}, {"text", "dictated words"}});
  // The helper's text is on the clipboard until its restore: copy over it in that window. Other
  // clients are refused that text meanwhile; the editor's title shows the paste (unsaved).
  ASSERT_TRUE(eventually(
      [&] { return shell("xdotool getwindowname " + app_->window()).output.starts_with("*"); },
      5s));
  desktop::copyToClipboard("copied meanwhile");
  EXPECT_EQ(helper_->resultFor("insert", 10s)["data"]["inserted"], true);
  std::this_thread::sleep_for(1s);  // past the restore
  EXPECT_EQ(desktop::clipboard(), "copied meanwhile");
}

TEST_F(MousepadWithHelper, OtherKeyboardLayoutsStillPaste) {
  std::string expected;
  for (const std::string layout : {"us -variant dvorak", "de"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(shell("setxkbmap " + layout).status, 0);
    const std::string text = " [" + layout + "]";
    EXPECT_EQ(insert(*helper_, text)["inserted"], true);
    expected += text;
    shell("setxkbmap us");  // Control+S below is typed on the US layout
    EXPECT_EQ(document(), expected);
  }
}

TEST_F(MousepadWithHelper, AnOwnerThatNeverAnswersCostsABoundedWait) {
  // A client takes the clipboard and then ignores every request for it.
  const RunningApp staller({"/usr/bin/python3", "-c", R"(
from Xlib import display, X
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
d.set_selection_owner(d.intern_atom('CLIPBOARD'), w, X.CurrentTime)
d.sync()
while True:
    d.next_event()
)"},
                           "");
  ASSERT_TRUE(eventually([] { return desktop::clipboardTargets().empty(); }));
  const auto start = std::chrono::steady_clock::now();
  const json reply = insert(*helper_, "despite a stalled owner");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(reply["inserted"], true) << reply.dump();
  EXPECT_EQ(document(), "despite a stalled owner");
  EXPECT_EQ(resultOf(*helper_, {{"cmd", "ping"}, {"id", "p"}})["data"]["pong"], true);
}

// Whether a "key-monitor" event with `state` comes, possibly before the reply that the helper
// skipped over.
bool keyMonitorReports(HelperProcess& helper, const std::string& state) {
  auto is = [&](const json& message) {
    return message.value("type", "") == "key-monitor" && message.value("state", "") == state;
  };
  if (std::any_of(helper.skipped.begin(), helper.skipped.end(), is)) return true;
  while (const auto message = helper.readMessage(5s)) {
    if (is(*message)) return true;
  }
  return false;
}

TEST_F(MousepadWithHelper, AHotkeyIsReportedAndKeptFromTheEditorOtherKeysAndOwnPastesAreNot) {
  // Shift+Space would type a space into the editor if the helper let it through.
  helper_->send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["RightShift", "Space"]]})"));
  ASSERT_EQ(resultOf(*helper_, {{"cmd", "watch-keys"}, {"id", "watch"}})["data"]["running"], true);
  ASSERT_TRUE(keyMonitorReports(*helper_, "started"));

  // Another input source than the helper's own posting.
  desktop::pressKeys({{"Shift_R", true},
                      {"space", true},
                      {"space", false},
                      {"Shift_R", false},
                      {"a", true},
                      {"a", false},
                      {"b", true},
                      {"b", false}});
  std::vector<json> pressed;
  while (pressed.size() < 8) {
    const auto message = helper_->readMessage(5s);
    ASSERT_TRUE(message) << "keys seen so far: " << json(pressed).dump();
    if (message->value("type", "") == "keys") pressed.push_back((*message)["pressed"]);
  }
  EXPECT_EQ(json(pressed), json::parse(R"([["RightShift"], ["RightShift", "Space"],
      ["RightShift"], [], ["__KestrioOtherKey__"], [], ["__KestrioOtherKey__"], []])"));
  // The helper's own paste chord is not the user's typing.
  ASSERT_EQ(insert(*helper_, "!")["inserted"], true);
  while (const auto message = helper_->readMessage(700ms)) {
    EXPECT_NE(message->value("type", ""), "keys") << "after the paste: " << message->dump();
  }
  EXPECT_EQ(document(), "ab!");
}

// The user still holds the hotkey that started the dictation when its text is pasted.
TEST_F(MousepadWithHelper, APastePostedWhileTheHotkeyIsStillHeldArrives) {
  helper_->send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["RightShift", "Space"]]})"));
  ASSERT_EQ(resultOf(*helper_, {{"cmd", "watch-keys"}, {"id", "watch"}})["data"]["running"], true);
  ASSERT_TRUE(keyMonitorReports(*helper_, "started"));
  desktop::pressKeys({{"Shift_R", true}, {"space", true}});
  bool hotkey = false;
  while (!hotkey) {
    const auto message = helper_->readMessage(5s);
    ASSERT_TRUE(message) << "the hotkey was never reported";
    hotkey = message->value("type", "") == "keys" &&
             (*message)["pressed"] == json::parse(R"(["RightShift", "Space"])");
  }
  const auto inserted = insert(*helper_, "while held");
  desktop::pressKeys({{"space", false}, {"Shift_R", false}});
  EXPECT_EQ(inserted["inserted"], true) << inserted.dump();
  EXPECT_EQ(document(), "while held");
}

TEST_F(MousepadWithHelper, ABindingTheWindowManagerHoldsIsReportedAndTheMonitorCarriesOn) {
  // openbox grabs Alt+Space for its window menu before the helper asks for it.
  helper_->send(json::parse(
      R"({"cmd": "configure-key-monitor", "id": "bind", "capturedBindings": [["RightOption", "Space"]]})"));
  ASSERT_EQ(resultOf(*helper_, {{"cmd", "watch-keys"}, {"id", "watch"}})["data"]["running"], true);
  EXPECT_TRUE(keyMonitorReports(*helper_, "re-enabled"));
  desktop::pressKeys({{"a", true}, {"a", false}});
  const auto keys = [&]() -> json {
    while (const auto message = helper_->readMessage(5s)) {
      if (message->value("type", "") == "keys") return (*message)["pressed"];
    }
    return nullptr;
  }();
  EXPECT_EQ(keys, json::array({"__KestrioOtherKey__"}));
  EXPECT_EQ(document(), "a");
}

TEST(WindowsAndDock, TheAnchorIsTheEditorsFramedWindowAndThePanelIsTheSystemBar) {
  const ScratchFolder folder;
  const auto file = folder.file("document.txt");
  const RunningApp app(desktop::editors().front().command(file), "mousepad");
  app.activate();
  shell("xdotool windowmove --sync " + app.window() + " 140 90 windowsize --sync " + app.window() +
        " 700 500");
  // The frame the window manager put around the window: its ancestor just below the root, as
  // xwininfo measures it.
  std::string frame = app.window();
  auto field = [](const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    return at == std::string::npos
               ? std::string()
               : text.substr(at + label.size(),
                             text.find_first_of(" \n", at + label.size()) - at - label.size());
  };
  for (;;) {
    const auto tree = shell("xwininfo -tree -id " + frame).output;
    const auto parent = field(tree, "Parent window id: ");
    if (parent.empty() || parent == field(tree, "Root window id: ")) break;
    frame = parent;
  }
  const auto info = shell("xwininfo -id " + frame);
  auto number = [&](const std::string& label) {
    const auto text = field(info.output, label);
    return text.empty() ? -1 : std::stoi(text);
  };
  const json expected = {{"found", true},
                         {"x", number("Absolute upper-left X:  ")},
                         {"y", number("Absolute upper-left Y:  ")},
                         {"width", number("Width: ")},
                         {"height", number("Height: ")}};

  HelperProcess helper(onThisDesktop());
  ASSERT_TRUE(helper.readMessage());
  EXPECT_EQ(resultOf(helper, {{"cmd", "anchor-bounds"}, {"id", "a"}})["data"], expected)
      << info.output;
  EXPECT_EQ(
      resultOf(helper, {{"cmd", "anchor-bounds"}, {"id", "s"}, {"excludePid", app.pid()}})["data"],
      json({{"found", false}, {"reason", "self"}}));
  // tint2 reserves the bottom 32 pixels of the 1280x800 screen.
  EXPECT_EQ(resultOf(helper, {{"cmd", "watch-system-bar"},
                              {"id", "bar"},
                              {"x", 0},
                              {"y", 600},
                              {"width", 1280},
                              {"height", 200}})["data"],
            json({{"occupied", true}, {"top", 768}}));
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

// A window that draws its own frame, as GTK does under a compositor, with shadow margins of
// 10, 20, 30 and 40 px (left, right, top, bottom) inside its 400x300.
TEST(WindowsAndDock, TheAnchorOfAWindowThatDrawsItsOwnShadowsIsWhatTheUserSees) {
  const RunningApp app({std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/shadowed_window.py",
                        "kestrio-shadowed", "400", "300", "32", "10", "20", "30", "40"},
                       "kestrio-shadowed");
  shell("xdotool windowmove " + app.window() + " 200 150");
  ASSERT_TRUE(eventually([&] {
    const auto info = shell("xwininfo -id " + app.window()).output;
    return info.find("Absolute upper-left X:  200\n") != std::string::npos &&
           info.find("Absolute upper-left Y:  150\n") != std::string::npos;
  }));

  HelperProcess helper(onThisDesktop());
  ASSERT_TRUE(helper.readMessage());
  EXPECT_EQ(resultOf(helper, {{"cmd", "anchor-bounds"}, {"id", "a"}, {"pid", app.pid()}})["data"],
            json({{"found", true}, {"x", 210}, {"y", 180}, {"width", 370}, {"height", 230}}));
  helper.closeInput();
  EXPECT_EQ(helper.waitExit(), 0);
}

TEST(DisplayFaults, NoDisplayIsAClearErrorAndALostDisplayEndsTheRunWithEveryLineWritten) {
  const ScratchFolder folder;
  {
    HelperProcess::Options options = onThisDesktop();
    options.environment = {{"DISPLAY", ""}};
    options.standardErrorFile = (folder.path() / "none.err").string();
    HelperProcess helper(options);
    EXPECT_EQ(helper.waitExit(), 1);
    std::ifstream err(options.standardErrorFile);
    std::string message((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(message.find("display"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }

  // A display of the test's own, to kill under the helper.
  const auto displayFile = folder.path() / "display";
  const RunningApp xvfb(
      {"sh", "-c",
       "exec Xvfb -displayfd 3 -nolisten tcp 3>" + desktop::shellQuoted(displayFile.string())},
      "");
  std::string number;
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(displayFile);
    return static_cast<bool>(std::getline(in, number)) && !number.empty();
  }));
  HelperProcess::Options options = onThisDesktop();
  options.environment = {{"DISPLAY", ":" + number}};
  options.standardErrorFile = (folder.path() / "lost.err").string();
  HelperProcess helper(options);
  ASSERT_TRUE(helper.readMessage());  // hello
  EXPECT_EQ(resultOf(helper, {{"cmd", "anchor-bounds"}, {"id", "a"}})["data"]["found"], false);
  // Commands already on their way when the display goes: each one read is answered whole.
  std::string pings;
  for (int i = 0; i < 200; ++i)
    pings += json({{"cmd", "ping"}, {"id", std::to_string(i)}}).dump() + "\n";
  helper.write(pings);
  ::kill(-xvfb.pid(), SIGKILL);
  int pongs = 0;
  while (const auto line = helper.readLine(10s)) {
    const auto message = json::parse(*line, nullptr, false);
    ASSERT_TRUE(message.is_object()) << "a line cut short: " << *line;
    if (message.value("type", "") == "result") {
      EXPECT_EQ(message["id"], std::to_string(pongs));
      ++pongs;
    }
  }
  EXPECT_EQ(helper.waitExit(), 1);
  std::ifstream err(options.standardErrorFile);
  std::string message((std::istreambuf_iterator<char>(err)), {});
  EXPECT_NE(message.find(":" + number), std::string::npos) << message;
}

}  // namespace
