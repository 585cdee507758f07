// The paste transaction itself on the real desktop: the text reaches the editor's document and
// the user's clipboard, owned by another client, is back byte for byte afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "insertion/text_injector.h"
#include "platform/pasteboard.h"
#include "real_desktop.h"

namespace {

using desktop::capture;
using desktop::readFile;
using desktop::runMainLoopUntil;
using desktop::RunningApp;
using desktop::ScratchFolder;
using platform::Pasteboard;

// Mousepad on `document`, made empty first, its window focused.
std::unique_ptr<RunningApp> focusedMousepad(const std::filesystem::path& document) {
  std::ofstream(document, std::ios::binary | std::ios::trunc).flush();
  auto editor = std::make_unique<RunningApp>(
      desktop::mousepad({"--disable-server", document.string()}), "mousepad");
  editor->activate();
  return editor;
}

struct InsertionCase {
  const char* name;
  std::string text;
  const char* clipboardTarget;  // what the user's clipboard holds, owned by xclip
  std::string clipboard;
};

void PrintTo(const InsertionCase& c, std::ostream* out) { *out << c.name; }

class X11Insertion : public testing::TestWithParam<InsertionCase> {};

TEST_P(X11Insertion, TheEditorGetsTheTextAndTheUserGetsTheClipboardBack) {
  const auto& c = GetParam();
  auto& pasteboard = Pasteboard::general();
  const ScratchFolder dir;
  const auto copied = dir.file("clipboard", c.clipboard);
  const auto before = pasteboard.changeCount();
  const RunningApp owner(
      {"xclip", "-selection", "clipboard", "-quiet", "-t", c.clipboardTarget, "-i", copied});
  ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard.changeCount() != before; }, 5));

  const auto file = dir.path() / "document.txt";
  const auto editor = focusedMousepad(file);

  std::optional<TextInjector::Outcome> outcome;
  TextInjector::insertViaPasteboard(
      c.text, 0, [&](TextInjector::Outcome settled, TextInjector::Timing) { outcome = settled; });
  ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 5));
  EXPECT_TRUE(outcome->isInserted()) << outcome->failureReason().value_or("");

  // The user's clipboard comes back once the editor has read the text.
  std::optional<std::string> restored;
  runMainLoopUntil(
      [&] {
        restored = capture({"xclip", "-selection", "clipboard", "-o", "-t", c.clipboardTarget});
        return restored == c.clipboard;
      },
      5);
  EXPECT_TRUE(restored == c.clipboard) << "clipboard holds " << restored.value_or("nothing");

  ASSERT_TRUE(capture({"xdotool", "key", "--clearmodifiers", "ctrl+s"}).has_value());
  EXPECT_TRUE(runMainLoopUntil([&] { return readFile(file) == c.text; }, 5))
      << "document holds " << readFile(file).value_or("").size() << " bytes";
}

// The user copies right after the editor has read the paste, before the clipboard is put back:
// that copy must stay (the change count has to see another owner's copy in time).
TEST(X11UserCopy, ACopyMadeDuringThePasteIsNeverOverwritten) {
  auto& pasteboard = Pasteboard::general();
  const ScratchFolder dir;
  const auto olderCopy = dir.file("older", "older copy");
  const auto newerCopy = dir.file("newer", "newer copy");
  auto before = pasteboard.changeCount();
  const RunningApp older({"xclip", "-selection", "clipboard", "-quiet", "-i", olderCopy});
  ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard.changeCount() != before; }, 5));
  const auto editor = focusedMousepad(dir.path() / "document.txt");

  std::optional<TextInjector::Outcome> outcome;
  TextInjector::insertViaPasteboard(
      "dictated", 0,
      [&](TextInjector::Outcome settled, TextInjector::Timing) { outcome = settled; });
  ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 5));
  ASSERT_TRUE(outcome->isInserted());
  before = pasteboard.changeCount();
  const RunningApp newer({"xclip", "-selection", "clipboard", "-quiet", "-i", newerCopy});
  ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard.changeCount() != before; }, 5));
  // Past the restore's delay.
  runMainLoopUntil([] { return false; }, 1.0);
  EXPECT_EQ(capture({"xclip", "-selection", "clipboard", "-o"}), "newer copy");
}

// What the running clipboard manager (CopyQ) keeps in its history, newest first.
std::vector<std::string> managerHistory() {
  std::vector<std::string> rows;
  const auto count = capture({"copyq", "count"});
  const int n = count ? std::atoi(count->c_str()) : 0;
  for (int row = 0; row < n; ++row) {
    rows.push_back(capture({"copyq", "read", std::to_string(row)}).value_or(""));
  }
  return rows;
}

// A clipboard manager reads every new clipboard at once, long before a slow application reads
// its paste (here 700 ms after Control+V). The paste is that application's read: the manager's
// must neither settle the delivery nor bring the user's clipboard back early, and the manager,
// which honours the password-manager hint, must not keep the dictated text.
TEST(X11ClipboardManager, AManagersEarlyReadIsNotThePaste) {
  const ScratchFolder dir;
  const RunningApp manager({"copyq"});
  ASSERT_TRUE(runMainLoopUntil(
      [] {
        return capture({"copyq", "count"}, 2).has_value();
      },
      20))
      << "copyq did not start";
  const auto copied = dir.file("clipboard", "the user's own copy");
  // CopyQ answers before it watches the clipboard: the user copies again until it keeps the copy.
  std::unique_ptr<RunningApp> owner;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        owner.reset();
        owner = std::make_unique<RunningApp>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-i", copied});
        return runMainLoopUntil(
            [] {
              return capture({"copyq", "read", "0"}, 2) == "the user's own copy";
            },
            1);
      },
      20))
      << "copyq never kept the user's copy";

  const auto pasted = dir.path() / "pasted";
  const RunningApp target(
      {"/usr/bin/python3", std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/slow_paste_gtk3.py",
       pasted, "700"},
      "SlowPaste");
  target.activate();

  std::optional<TextInjector::Outcome> outcome;
  TextInjector::insertViaPasteboard(
      "dictated words", 0,
      [&](TextInjector::Outcome settled, TextInjector::Timing) { outcome = settled; });
  ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 5));
  EXPECT_TRUE(outcome->isInserted()) << outcome->failureReason().value_or("");
  EXPECT_TRUE(runMainLoopUntil([&] { return readFile(pasted) == "dictated words"; }, 5))
      << "the application pasted \"" << readFile(pasted).value_or("") << "\"";
  std::optional<std::string> restored;
  runMainLoopUntil(
      [&] {
        restored = capture({"xclip", "-selection", "clipboard", "-o"});
        return restored == "the user's own copy";
      },
      5);
  EXPECT_EQ(restored, "the user's own copy");
  // Past the manager's look at the restored clipboard.
  runMainLoopUntil([] { return false; }, 1.0);
  const auto history = managerHistory();
  EXPECT_FALSE(history.empty());
  EXPECT_EQ(std::count(history.begin(), history.end(), "dictated words"), 0)
      << "the manager kept the dictated text";
}

// A default xterm pastes nothing but PRIMARY (Shift+Insert): the dictated text goes there too,
// and both selections hold the user's content again afterwards.
TEST(X11TerminalInsertion, ADefaultXtermGetsTheTextAndBothSelectionsComeBack) {
  auto& pasteboard = Pasteboard::general();
  const ScratchFolder dir;
  const auto clipboardCopy = dir.file("clipboard", "the user's copy");
  const auto primaryCopy = dir.file("primary", "the user's selection");
  const auto before = pasteboard.changeCount();
  const RunningApp copied({"xclip", "-selection", "clipboard", "-quiet", "-i", clipboardCopy});
  const RunningApp selected({"xclip", "-selection", "primary", "-quiet", "-i", primaryCopy});
  ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard.changeCount() != before; }, 5));
  ASSERT_TRUE(runMainLoopUntil(
      [] {
        return capture({"xclip", "-selection", "primary", "-o"}, 2) == "the user's selection";
      },
      5));

  const auto file = dir.path() / "typed";
  const RunningApp terminal(
      {"xterm", "-e", "sh", "-c", "cat > " + desktop::shellQuoted(file.string())}, "xterm");
  terminal.activate();

  std::optional<TextInjector::Outcome> outcome;
  TextInjector::insertViaPasteboard(
      "dictated\n", 0,
      [&](TextInjector::Outcome settled, TextInjector::Timing) { outcome = settled; });
  ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 5));
  EXPECT_TRUE(outcome->isInserted()) << outcome->failureReason().value_or("");
  EXPECT_TRUE(runMainLoopUntil([&] { return readFile(file) == "dictated\n"; }, 5))
      << "the terminal got \"" << readFile(file).value_or("") << "\"";
  for (const auto& [selection, content] :
       {std::pair<std::string, std::string>{"clipboard", "the user's copy"},
        {"primary", "the user's selection"}}) {
    std::optional<std::string> restored;
    runMainLoopUntil(
        [&] {
          restored = capture({"xclip", "-selection", selection, "-o"});
          return restored == content;
        },
        5);
    EXPECT_EQ(restored, content) << selection;
  }
}

// The user's copy is held by a GTK 3 application and is large, so GTK hands it over in INCR
// chunks: the archive has to follow that transfer, or the copy is gone after the paste.
TEST(X11LargeCopy, AGtk3OwnersIncrTransferComesBackByteForByte) {
  auto& pasteboard = Pasteboard::general();
  const ScratchFolder dir;
  std::string text;
  for (int i = 0; text.size() < 2 * 1024 * 1024; ++i) {
    text += "line " + std::to_string(i) + " é 漢字 👍\n";
  }
  const auto copiedText = dir.file("copied.txt", text);
  // Every byte value, as a picture's compressed data has.
  std::string picture("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; picture.size() < 4 * 1024 * 1024; ++i) {
    picture.push_back(static_cast<char>((i * 7 + i / 251) % 256));
  }
  const auto copiedPicture = dir.file("copied.png", picture);
  const std::string owner = std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/clipboard_owner_gtk3.py";
  struct Case {
    const char* name;
    std::vector<std::string> owner;
    const char* target;
    const std::string& copied;
  };
  const std::vector<Case> cases{
      {"2 MiB of text", {"/usr/bin/python3", owner, "text", copiedText}, "UTF8_STRING", text},
      {"4 MiB of PNG", {"/usr/bin/python3", owner, "png", copiedPicture}, "image/png", picture},
  };

  const auto editor = focusedMousepad(dir.path() / "document.txt");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = pasteboard.changeCount();
    const RunningApp gtk(c.owner);
    ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard.changeCount() != before; }, 10));
    // GTK itself chose INCR for this copy.
    ASSERT_EQ(capture({"/usr/bin/python3", std::string(KESTRIO_X11_TEST_DIR) + "/selection_peer.py",
                       "raw", c.target}),
              "INCR\n");
    const auto original = capture({"xclip", "-selection", "clipboard", "-o", "-t", c.target});
    ASSERT_TRUE(original.has_value());
    ASSERT_TRUE(*original == c.copied) << "GTK offers " << original->size() << " bytes";

    std::optional<TextInjector::Outcome> outcome;
    TextInjector::insertViaPasteboard(
        "dictated ", 0,
        [&](TextInjector::Outcome settled, TextInjector::Timing) { outcome = settled; });
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, 10));
    EXPECT_TRUE(outcome->isInserted()) << outcome->failureReason().value_or("");

    std::optional<std::string> restored;
    runMainLoopUntil(
        [&] {
          restored = capture({"xclip", "-selection", "clipboard", "-o", "-t", c.target});
          return restored == original;
        },
        10);
    EXPECT_TRUE(restored == original) << "clipboard holds " << restored.value_or("nothing").size()
                                      << " bytes of " << original->size();
  }
}

std::string largeText() {
  std::string text;
  for (int i = 0; text.size() < 100 * 1024; ++i) text += "line " + std::to_string(i) + " ü 漢\n";
  return text;
}

std::string pngBytes() {
  std::string image("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; image.size() < 100 * 1024; ++i) image.push_back(static_cast<char>(i * 13 % 256));
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Mousepad, X11Insertion,
    testing::Values(InsertionCase{"text_over_text", "dictated é 漢字 👍", "UTF8_STRING",
                                  "the user's copy"},
                    InsertionCase{"text_over_image", "over a picture", "image/png", pngBytes()},
                    InsertionCase{"large_text", largeText(), "UTF8_STRING", "kept"}),
    [](const testing::TestParamInfo<InsertionCase>& info) { return std::string(info.param.name); });

}  // namespace
