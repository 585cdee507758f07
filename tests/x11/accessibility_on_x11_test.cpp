// The whole helper's accessibility commands against real GTK3, GTK4 and Qt5 applications on a real
// X11 desktop: offsets and text exact in UTF-16, password fields never read, the focus observer's
// reports, and commands that stay bounded when an application stops answering.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "helper_process.h"
#include "platform/text.h"
#include "real_desktop.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using desktop::Editor;
using desktop::eventually;
using desktop::RunningApp;
using desktop::ScratchFolder;

// An editor and the small window of the same toolkit with a password field.
struct Toolkit {
  std::string name;
  const Editor* editor;
  std::string fixture;  // tests/x11/fixtures/fields_<fixture>.py
};

std::vector<Toolkit> toolkits() {
  const auto& editors = desktop::editors();  // GTK3, GTK4, Qt5
  return {{"gtk3", &editors.at(0), "gtk3"},
          {"gtk4", &editors.at(1), "gtk4"},
          {"qt5", &editors.at(2), "qt5"}};
}
void PrintTo(const Toolkit& toolkit, std::ostream* out) { *out << toolkit.name; }

std::string fixtureScript(const Toolkit& toolkit) {
  return std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/fields_" + toolkit.fixture + ".py";
}

// The fixture's window with a plain entry and a password entry holding `secret`.
RunningApp passwordWindow(const Toolkit& toolkit, const std::string& secret,
                          const std::string& focus = "password") {
  return RunningApp({fixtureScript(toolkit), "--secret", secret, "--focus", focus},
                    "kestrio-fields-" + toolkit.fixture);
}

RunningApp windowWithoutText(const Toolkit& toolkit) {
  return RunningApp({fixtureScript(toolkit), "--no-text"}, "kestrio-button-" + toolkit.fixture);
}

std::u16string utf16(std::string_view utf8) { return platform::utf16FromUtf8(utf8); }
std::string utf8(std::u16string_view text) { return platform::utf8FromUtf16(text); }

// Characters as the arrow keys step over them: the texts here have one code point each.
int characters(std::string_view utf8Text) {
  return static_cast<int>(std::count_if(utf8Text.begin(), utf8Text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Keys typed from a second input source, as the user would.
void type(const std::string& key, int times = 1, const std::string& modifier = {}) {
  std::vector<std::pair<std::string, bool>> keys;
  if (!modifier.empty()) keys.emplace_back(modifier, true);
  for (int i = 0; i < times; ++i) {
    keys.emplace_back(key, true);
    keys.emplace_back(key, false);
  }
  if (!modifier.empty()) keys.emplace_back(modifier, false);
  if (!keys.empty()) desktop::pressKeys(keys);
}

// The helper as the host drives it, keeping every line it wrote for the tests that search them.
class Host {
 public:
  explicit Host(std::string standardErrorFile = {}) : helper_(options(standardErrorFile)) {
    helper_.showFocusEvents();  // every line, events included, is kept
    if (!helper_.readMessage()) throw std::runtime_error("the helper said no hello");
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HelperProcess& process() { return helper_; }

  json data(const std::string& cmd, json args = json::object(),
            std::chrono::milliseconds timeout = 10s) {
    args["cmd"] = cmd;
    args["id"] = cmd + "-" + std::to_string(++sent_);
    helper_.send(args);
    json reply = helper_.resultFor(args["id"], timeout);
    lines_.push_back(reply.dump());
    return reply.value("data", json::object());
  }

  // Polls `cmd` until its reply holds every key of `expected`; the last reply either way.
  json awaitData(const std::string& cmd, const json& expected, json args = json::object(),
                 std::chrono::milliseconds timeout = 10s) {
    json last;
    eventually(
        [&] {
          last = data(cmd, args);
          for (const auto& [key, value] : expected.items()) {
            if (!last.contains(key) || last[key] != value) return false;
          }
          return true;
        },
        timeout);
    return last;
  }

  // Ends the helper and returns every line it wrote on standard output.
  std::vector<std::string> finish() {
    helper_.closeInput();
    while (const auto line = helper_.readLine(10s)) lines_.push_back(*line);
    for (const auto& message : helper_.skipped) lines_.push_back(message.dump());
    status_ = helper_.waitExit();
    return lines_;
  }
  std::optional<int> status() const { return status_; }

 private:
  static HelperProcess::Options options(const std::string& standardErrorFile) {
    auto options = HelperProcess::onDemoDesktop();
    options.standardErrorFile = standardErrorFile;
    return options;
  }

  HelperProcess helper_;
  int sent_ = 0;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

// "field-context" for a field holding `text` with [location, location + length) selected: at most
// 5000 UTF-16 units either side, never half a surrogate pair.
json expectedField(const std::u16string& text, std::size_t location, std::size_t length) {
  constexpr std::size_t kWindow = 5000;
  const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; };
  const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; };
  std::size_t from = location > kWindow ? location - kWindow : 0;
  if (from < location && isLow(text[from])) ++from;
  const std::size_t end = location + length;
  std::size_t to = std::min(text.size(), end + kWindow);
  if (to > end && isHigh(text[to - 1])) --to;
  const auto head = text.substr(from, location - from);
  return {{"readable", true},
          {"fullFieldContent", utf8(head + text.substr(location, to - location))},
          {"cursorOffset", head.size() + length}};
}

// `data` cut down to the keys of `like`, so that a mismatch shows only what is compared.
json keysOf(json data, const json& like) {
  for (auto it = data.begin(); it != data.end();) {
    it = like.contains(it.key()) ? std::next(it) : data.erase(it);
  }
  return data;
}

std::string megabyteOfText() {
  std::string text;
  for (int line = 0; text.size() < 1024 * 1024; ++line) {
    text += "line " + std::to_string(line) + " é ü 中文 😀 text\n";
  }
  return text;
}

std::string name(const ::testing::TestParamInfo<Toolkit>& info) { return info.param.name; }

class EditorReading : public ::testing::TestWithParam<Toolkit> {};

TEST_P(EditorReading, CaretAndSelectionAreExactInUtf16) {
  const Editor& editor = *GetParam().editor;
  struct Case {
    std::string name, before, selected, after;
  };
  const std::vector<Case> cases = {
      {"ascii", "Hello, ", "brave new", " world."},
      {"accents", "Crème\nbrûlée ", "à la", " française, Ærø"},
      {"cjk", "日本語の", "文章と中文", "句子。"},
      {"emoji", "a😀", "é中🎤", "b"},
      {"one megabyte", megabyteOfText(), "選択😀", " fin é"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    // No final line feed: one editor drops it when it loads the file.
    const auto file = folder.file("document.txt", c.before + c.selected + c.after);
    const RunningApp app(editor.command(file), editor.windowClass);
    app.activate();
    Host host;
    const json ready = host.awaitData("field-context", {{"readable", true}}, {}, 20s);
    ASSERT_EQ(ready.value("readable", false), true) << ready.dump();
    // An editor still busy with a large document can let one read's quarter second pass.
    const json context = host.awaitData("context", {{"editable", true}});
    EXPECT_EQ(context.value("editable", false), true) << context.dump();
    EXPECT_EQ(context.value("secure", true), false) << context.dump();
    EXPECT_EQ(context.value("appPid", -1), app.pid()) << context.dump();

    const auto text = utf16(c.before + c.selected + c.after);
    const auto caret = utf16(c.before + c.selected).size();
    type("End", 1, "Control_L");
    type("Left", characters(c.after));
    const json atCaret = expectedField(text, caret, 0);
    EXPECT_EQ(keysOf(host.awaitData("field-context", atCaret), atCaret), atCaret);
    EXPECT_EQ(host.data("selection").value("reason", ""), "empty");

    type("Left", characters(c.selected), "Shift_L");
    const json selected = expectedField(text, utf16(c.before).size(), utf16(c.selected).size());
    EXPECT_EQ(keysOf(host.awaitData("field-context", selected), selected), selected);
    EXPECT_EQ(host.data("selection"), json({{"selectedText", c.selected}}));
    host.finish();
    EXPECT_EQ(host.status(), 0);
  }
}

TEST_P(EditorReading, InsertedTextIsReadBackAtTheCaret) {
  const Editor& editor = *GetParam().editor;
  const std::string before = "Before é 中 😀 ", after = " after.";
  const ScratchFolder folder;
  const auto file = folder.file("document.txt", before + after);
  const RunningApp app(editor.command(file), editor.windowClass);
  app.activate();
  Host host;
  const json ready = host.awaitData("field-context", {{"readable", true}});
  ASSERT_EQ(ready.value("readable", false), true) << ready.dump();
  type("End", 1, "Control_L");
  type("Left", characters(after));
  const auto caret = utf16(before).size();
  ASSERT_EQ(host.awaitData("field-context", {{"cursorOffset", caret}})["cursorOffset"], caret);

  const std::string inserted = "dictated 🎤 words à 日本";
  const json reply = host.data("insert-text", {{"text", inserted}}, 30s);
  ASSERT_EQ(reply.value("inserted", false), true) << reply.dump();
  const json expected = {{"readable", true},
                         {"fullFieldContent", before + inserted + after},
                         {"cursorOffset", utf16(before + inserted).size()}};
  EXPECT_EQ(keysOf(host.awaitData("field-context", expected), expected), expected);
  host.finish();
  EXPECT_EQ(host.status(), 0);
}

// After every command has stopped and started the editor: SIGCONT even when a test fails early.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t group) : group_(group) { ::kill(-group_, SIGSTOP); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  ~StoppedProcess() { ::kill(-group_, SIGCONT); }

 private:
  pid_t group_;
};

bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

TEST_P(EditorReading, AnEditorThatStopsAnsweringCostsEachCommandABoundedWait) {
  const Editor& editor = *GetParam().editor;
  const ScratchFolder folder;
  const auto file = folder.file("document.txt", "text before the editor hangs");
  const RunningApp app(editor.command(file), editor.windowClass);
  app.activate();
  Host host;
  const json ready = host.awaitData("context", {{"editable", true}});
  ASSERT_EQ(ready.value("editable", false), true) << ready.dump();
  const std::string target = ready.value("focusTargetId", "");
  ASSERT_FALSE(target.empty());

  const StoppedProcess stopped(app.pid());
  ASSERT_TRUE(eventually([&] { return isStopped(app.pid()); }));
  struct Bounded {
    std::string cmd;
    json args;
    std::chrono::milliseconds bound;
  };
  // Generous bounds: the point is that nothing waits for the editor to come back. A paste waits
  // for its own time-out before it gives up.
  const std::vector<Bounded> commands = {
      {"context", {}, 3s},
      {"selection", {}, 3s},
      {"field-context", {}, 3s},
      {"dictation-context", {{"phase", "input"}, {"expectedTargetId", target}}, 3s},
      {"dictation-context", {{"phase", "visible"}, {"expectedTargetId", target}}, 3s},
      {"insert-text", {{"text", "while hung"}}, 8s},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.cmd + " " + command.args.dump());
    const auto start = std::chrono::steady_clock::now();
    host.data(command.cmd, command.args, 30s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, command.bound);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host.data("ping")["pong"], true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  host.finish();
  EXPECT_EQ(host.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealEditors, EditorReading, ::testing::ValuesIn(toolkits()), name);

class PasswordField : public ::testing::TestWithParam<Toolkit> {};

// Ends the helper; no line it wrote, on standard output or in `errors`, holds any five
// characters of `secret` in a row.
void expectNoPieceOf(const std::string& secret, Host& host, const std::filesystem::path& errors) {
  auto lines = host.finish();
  EXPECT_EQ(host.status(), 0);
  std::ifstream err(errors);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  for (const auto& line : lines) {
    for (std::size_t at = 0; at + 5 <= secret.size(); ++at) {
      ASSERT_EQ(line.find(secret.substr(at, 5)), std::string::npos) << line;
    }
  }
}

TEST_P(PasswordField, IsClassifiedSecureAndItsTextIsOnNoLineTheHelperWrites) {
  const std::string secret = "Qx7vJ2mWp9LkZr4";
  const RunningApp window = passwordWindow(GetParam(), secret);
  window.activate();
  const ScratchFolder folder;
  const auto errors = folder.path() / "helper.err";
  Host host(errors.string());

  const json context = host.awaitData("context", {{"secure", true}});
  EXPECT_EQ(context.value("secure", false), true) << context.dump();
  EXPECT_EQ(context.value("appPid", -1), window.pid()) << context.dump();
  const json field = host.data("field-context");
  EXPECT_EQ(field.value("reason", ""), "secure") << field.dump();
  EXPECT_EQ(field.value("readable", true), false) << field.dump();
  EXPECT_FALSE(field.contains("fullFieldContent")) << field.dump();
  EXPECT_EQ(host.data("selection"), json({{"reason", "secure_field"}}));
  const std::string target = context.value("focusTargetId", "");
  for (const std::string phase : {"input", "related", "visible"}) {
    EXPECT_EQ(host.data("dictation-context", {{"phase", phase}, {"expectedTargetId", target}}),
              json::object())
        << phase;
  }
  const json insert = host.data("insert-text", {{"text", "typed into a password"}}, 30s);
  EXPECT_EQ(insert.value("inserted", true), false) << insert.dump();

  // From the plain entry beside it, the window's walk passes the password field by.
  type("Tab", 1, "Shift_L");
  const json plain = host.awaitData("context", {{"secure", false}, {"editable", true}});
  ASSERT_EQ(plain.value("secure", true), false) << plain.dump();
  const json plainField = host.data("field-context");
  EXPECT_EQ(keysOf(plainField, {{"readable", 0}, {"fullFieldContent", 0}}),
            json({{"readable", true}, {"fullFieldContent", "plain text"}}))
      << plainField.dump();
  const std::string plainTarget = plain.value("focusTargetId", "");
  json visible;
  for (const std::string phase : {"related", "visible"}) {
    visible = host.data("dictation-context", {{"phase", phase}, {"expectedTargetId", plainTarget}});
  }
  EXPECT_NE(visible.dump().find("plain text"), std::string::npos)
      << "the walk read no field at all: " << visible.dump();

  expectNoPieceOf(secret, host, errors);
}

// A sign-in form asks for the user name, then turns the same field into the password field.
TEST_P(PasswordField, AFieldThatBecomesOneIsNeverReadAgain) {
  if (GetParam().name == "gtk4") {
    GTEST_SKIP() << "GTK 4.8's entry keeps its role when it hides its text (docs/linux-x11.md)";
  }
  const std::string secret = "Qx7vJ2mWp9LkZr4";
  const RunningApp window(
      {fixtureScript(GetParam()), "--secret", secret, "--focus", "plain", "--conceal-on-usr1"},
      "kestrio-fields-" + GetParam().fixture);
  window.activate();
  const ScratchFolder folder;
  const auto errors = folder.path() / "helper.err";
  Host host(errors.string());
  const json plain = host.awaitData("field-context", {{"fullFieldContent", "plain text"}}, {}, 20s);
  ASSERT_EQ(plain.value("fullFieldContent", ""), "plain text") << plain.dump();
  const std::string target = plain.value("focusTargetId", "");

  ASSERT_EQ(::kill(window.pid(), SIGUSR1), 0);
  // Every read the host makes while the field changes, until it reads as secure.
  const json context = host.awaitData("context", {{"secure", true}}, {}, 10s);
  EXPECT_EQ(context.value("secure", false), true) << context.dump();
  EXPECT_EQ(host.data("field-context").value("reason", ""), "secure");
  EXPECT_EQ(host.data("selection"), json({{"reason", "secure_field"}}));
  for (const std::string phase : {"input", "related", "visible"}) {
    host.data("dictation-context", {{"phase", phase}, {"expectedTargetId", target}});
  }
  expectNoPieceOf(secret, host, errors);
}

INSTANTIATE_TEST_SUITE_P(RealToolkits, PasswordField, ::testing::ValuesIn(toolkits()), name);

// The "host-input-focus" values the helper reports until one equals `wanted` or `timeout` passes;
// with no `wanted`, all that come within `timeout`.
std::vector<bool> focusReports(HelperProcess& helper, std::optional<bool> wanted,
                               std::chrono::milliseconds timeout) {
  std::vector<bool> reports;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return reports;
    const auto message = helper.readMessage(left);
    if (!message) return reports;
    if (message->value("type", "") != "host-input-focus") continue;
    reports.push_back(message->value("hostInputFocused", false));
    if (wanted && reports.back() == *wanted) return reports;
  }
}

class FocusObserver : public ::testing::TestWithParam<Toolkit> {};

TEST_P(FocusObserver, ReportsTheEditorAsFocusedAndThePasswordAndButtonWindowsAsNot) {
  const Toolkit& toolkit = GetParam();
  const ScratchFolder folder;
  const auto file = folder.file("document.txt", "some text");
  const RunningApp editor(toolkit.editor->command(file), toolkit.editor->windowClass);
  const RunningApp password = passwordWindow(toolkit, "a secret");
  const RunningApp button = windowWithoutText(toolkit);
  editor.activate();
  Host host;

  // The first report may come before the editor's text has taken the focus.
  const auto first = focusReports(host.process(), true, 10s);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), true) << host.data("context").dump();
  password.activate();
  EXPECT_EQ(focusReports(host.process(), false, 10s), std::vector<bool>{false});
  button.activate();
  EXPECT_EQ(focusReports(host.process(), std::nullopt, 2s), std::vector<bool>{});
  const json context = host.data("context");
  EXPECT_EQ(context.value("appPid", -1), button.pid()) << context.dump();
  EXPECT_EQ(context.value("editable", true), false) << context.dump();
  for (const auto& message : host.process().skipped) {
    EXPECT_NE(message.value("type", ""), "host-input-focus") << message.dump();
  }
  editor.activate();
  EXPECT_EQ(focusReports(host.process(), true, 10s), std::vector<bool>{true});
  host.finish();
  EXPECT_EQ(host.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealToolkits, FocusObserver, ::testing::ValuesIn(toolkits()), name);

}  // namespace
