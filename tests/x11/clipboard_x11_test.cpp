// The pasteboard on a real X display, against real clients: xclip and a python-xlib peer for the
// roles no tool plays (an owner that never answers, a clipboard manager).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pasteboard.h"
#include "platform/run_loop.h"
#include "platform/x11/clipboard_exit.h"
#include "real_desktop.h"

namespace {

using platform::Pasteboard;
using platform::PasteboardData;
using platform::PasteboardItem;
using platform::PasteboardType;
using Clock = std::chrono::steady_clock;
using desktop::capture;
using desktop::readFile;
using desktop::runMainLoopUntil;
using desktop::RunningApp;
using desktop::ScratchFolder;

const PasteboardType plain(platform::pasteboardTypeString);
const std::string peer = std::string(KESTRIO_X11_TEST_DIR) + "/selection_peer.py";

PasteboardData bytes(std::string_view text) { return {text.begin(), text.end()}; }

class CountingProvider final : public platform::PasteboardItemDataProvider {
 public:
  explicit CountingProvider(std::string text) : text_(std::move(text)) {}
  void provideDataForType(Pasteboard&, PasteboardItem& item, const PasteboardType& type) override {
    ++provided;
    item.setString(text_, type);
  }
  void finishedWithDataProvider(Pasteboard&) override { ++finished; }
  int provided = 0;
  int finished = 0;

 private:
  std::string text_;
};

// The helper owns CLIPBOARD with a lazy plain text item.
std::shared_ptr<CountingProvider> ownLazily(const std::string& text) {
  auto provider = std::make_shared<CountingProvider>(text);
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem item;
  EXPECT_TRUE(item.setDataProvider(provider, {plain}));
  EXPECT_TRUE(pasteboard.writeObjects({item}));
  return provider;
}

// Waits until another client owns CLIPBOARD, as the change count shows.
bool countMovesFrom(std::int64_t before) {
  return runMainLoopUntil([before] { return Pasteboard::general().changeCount() != before; }, 5);
}

TEST(X11Clipboard, AnotherClientReadsTheLazyItemExactly) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string large;
  for (int i = 0; large.size() < 100 * 1024; ++i) large += "line " + std::to_string(i) + " é漢\n";
  const std::vector<Case> cases{{"ascii", "plain text"},
                                {"accents", "déjà vu, naïve façade"},
                                {"cjk", "漢字かなカナ한국어"},
                                {"emoji", "👍🏽 family: 👨‍👩‍👧"},
                                {"100 KB in INCR chunks", large}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto provider = ownLazily(c.text);
    EXPECT_EQ(provider->provided, 0);  // nothing converted before someone asks
    const auto read = capture({"xclip", "-selection", "clipboard", "-o"});
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(*read == c.text) << "read " << read->size() << " bytes of " << c.text.size();
    EXPECT_GE(provider->provided, 1);
  }
}

TEST(X11Clipboard, TargetsLatin1IncrAndMultipleAreAnsweredAsIcccmSays) {
  ownLazily("déjà vu");
  const auto targets = capture({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"});
  ASSERT_TRUE(targets.has_value());
  for (const auto* expected :
       {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
    EXPECT_NE(targets->find(expected), std::string::npos) << expected << " in " << *targets;
  }
  // STRING is Latin-1: converted where it fits, refused where it does not.
  EXPECT_EQ(capture({"xclip", "-selection", "clipboard", "-o", "-t", "STRING"}),
            std::string("d\xE9j\xE0 vu"));
  ownLazily("漢字");
  EXPECT_EQ(capture({"/usr/bin/python3", peer, "raw", "STRING"}), "refused\n");
  EXPECT_EQ(capture({"/usr/bin/python3", peer, "raw", "UTF8_STRING"}), "UTF8_STRING\n");
  ownLazily(std::string(100 * 1024, 'x'));
  EXPECT_EQ(capture({"/usr/bin/python3", peer, "raw", "UTF8_STRING"}), "INCR\n");
  // MULTIPLE answers each pair on its own, refusing only what cannot be given.
  ownLazily("é");
  EXPECT_EQ(capture({"/usr/bin/python3", peer, "multiple"}),
            "UTF8_STRING c3a9\nSTRING e9\nimage/x-nobody refused\n");
}

TEST(X11Clipboard, AnotherOwnersCopyMovesTheCountAndFinishesTheLazyItem) {
  auto& pasteboard = Pasteboard::general();
  const auto provider = ownLazily("ours");
  const auto before = pasteboard.changeCount();
  const ScratchFolder dir;
  const RunningApp xclip(
      {"xclip", "-selection", "clipboard", "-quiet", "-i", dir.file("theirs", "theirs")});
  ASSERT_TRUE(countMovesFrom(before));
  EXPECT_TRUE(runMainLoopUntil([&] { return provider->finished == 1; }, 5));
  EXPECT_EQ(pasteboard.stringForType(plain), "theirs");
  // Reading moves nothing; our own clear moves it exactly once.
  const auto afterCopy = pasteboard.changeCount();
  EXPECT_EQ(pasteboard.clearContents(), afterCopy + 1);
  EXPECT_FALSE(runMainLoopUntil([&] { return pasteboard.changeCount() != afterCopy + 1; }, 0.3));
}

TEST(X11Clipboard, AnImageOfAnotherOwnerIsArchivedAndRestoredByteForByte) {
  auto& pasteboard = Pasteboard::general();
  const ScratchFolder dir;
  // Every byte value, past one chunk, so both directions go through INCR.
  std::string image("\x89PNG\r\n\x1a\n", 8);
  for (int i = 0; image.size() < 200 * 1024; ++i) image.push_back(static_cast<char>(i * 7 % 256));
  const auto copied = dir.file("image.png", image);
  const auto before = pasteboard.changeCount();
  const RunningApp owner(
      {"xclip", "-selection", "clipboard", "-quiet", "-t", "image/png", "-i", copied});
  ASSERT_TRUE(countMovesFrom(before));

  // What the paste's archive does: every type of every item.
  std::vector<std::map<PasteboardType, PasteboardData>> archive;
  for (const auto& item : pasteboard.pasteboardItems()) {
    auto& saved = archive.emplace_back();
    for (const auto& type : item.types()) {
      if (auto data = item.dataForType(type)) saved.emplace(type, std::move(*data));
    }
  }
  ASSERT_EQ(archive.size(), 1u);
  ASSERT_TRUE(archive[0].contains("public.png"));
  EXPECT_TRUE(archive[0]["public.png"] == bytes(image));

  // The restore, then another client reads it back.
  pasteboard.clearContents();
  PasteboardItem restored;
  for (const auto& [type, data] : archive[0]) restored.setData(data, type);
  ASSERT_TRUE(pasteboard.writeObjects({restored}));
  const auto readBack = capture({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
  ASSERT_TRUE(readBack.has_value());
  EXPECT_TRUE(*readBack == image) << "read " << readBack->size() << " of " << image.size();
}

TEST(X11Clipboard, TheConcealedMarkerTravelsAsThePasswordManagerHint) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem item;
  item.setString("hunter2", plain);
  item.setData({}, "org.nspasteboard.TransientType");
  ASSERT_TRUE(pasteboard.writeObjects({item}));
  EXPECT_EQ(capture({"xclip", "-selection", "clipboard", "-o", "-t", "x-kde-passwordManagerHint"}),
            "secret");

  const ScratchFolder dir;
  const auto hint = dir.file("hint", "secret");
  const auto before = pasteboard.changeCount();
  const RunningApp owner({"xclip", "-selection", "clipboard", "-quiet", "-t",
                          "x-kde-passwordManagerHint", "-i", hint});
  ASSERT_TRUE(countMovesFrom(before));
  const auto items = pasteboard.pasteboardItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].dataForType("org.nspasteboard.TransientType"), bytes("secret"));
}

TEST(X11Clipboard, AnOwnerThatNeverAnswersCannotHoldTheArchive) {
  auto& pasteboard = Pasteboard::general();
  for (const auto* role : {"stall", "stall-data"}) {
    SCOPED_TRACE(role);
    const auto before = pasteboard.changeCount();
    const ScratchFolder dir;
    const RunningApp owner({"/usr/bin/python3", peer, role},
                           desktop::Streams{.output = dir.path() / "out"});
    ASSERT_TRUE(countMovesFrom(before));
    const auto start = Clock::now();
    std::size_t read = 0;
    for (const auto& item : pasteboard.pasteboardItems()) {
      for (const auto& type : item.types()) read += item.dataForType(type).has_value();
    }
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(read, 0u);
    EXPECT_LT(took, 3.0);
    // Another look at the same stalled owner is just as bounded.
    const auto again = Clock::now();
    EXPECT_EQ(pasteboard.stringForType(plain), std::nullopt);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - again).count(), 3.0);
  }
}

// Owners whose TARGETS reply cannot be used still hold a copy: it is read as plain text, not
// taken for an empty clipboard that the restore would leave empty.
TEST(X11Clipboard, AnOwnerWithoutAUsableTargetsListIsReadAsPlainText) {
  auto& pasteboard = Pasteboard::general();
  struct Case {
    const char* name;
    std::vector<std::string> role;
    std::string text;
  };
  const std::vector<Case> cases{
      {"refuses TARGETS, as old clients do",
       {"no-targets", "an old client's text"},
       "an old client's text"},
      {"lists more targets than are kept",
       {"many-targets", "1000", "listed among many"},
       "listed among many"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = pasteboard.changeCount();
    std::vector<std::string> argv{"/usr/bin/python3", peer};
    argv.insert(argv.end(), c.role.begin(), c.role.end());
    const RunningApp owner(argv);
    ASSERT_TRUE(countMovesFrom(before));
    const auto items = pasteboard.pasteboardItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].types(), std::vector<PasteboardType>{plain});
    EXPECT_EQ(items[0].dataForType(plain), bytes(c.text));
  }
}

// Another client can ask faster than the helper answers. The main loop's other sources, standard
// input among them, still get their turn while the requests are being served.
TEST(X11Clipboard, AFloodOfRequestsLeavesTheOtherSourcesTheirTurn) {
  const auto provider = ownLazily("asked for last");
  const ScratchFolder dir;
  const auto out = dir.path() / "out";
  // The last request asks for the text, so the provider runs once all came through.
  const RunningApp flood({"/usr/bin/python3", peer, "flood", "5000"},
                         desktop::Streams{.output = out});
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (readFile(out) != "flooding\n" && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(readFile(out), "flooding\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  bool heard = false;
  int providedWhenHeard = -1;
  auto input =
      platform::RunLoop::main().watchReadable(ends[0], platform::RunLoopMode::commonModes, [&] {
        char byte = 0;
        heard = ::read(ends[0], &byte, 1) == 1;
        providedWhenHeard = provider->provided;
      });
  EXPECT_TRUE(runMainLoopUntil([&] { return heard; }, 60));
  EXPECT_EQ(providedWhenHeard, 0) << "the line waited for the whole flood";
  EXPECT_TRUE(runMainLoopUntil([&] { return provider->provided == 1; }, 60));
  input.invalidate();
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(X11Clipboard, AtTheEndTheOwnedTextButNoSecretGoesToARunningClipboardManager) {
  auto& pasteboard = Pasteboard::general();
  // No manager: nothing to wait for.
  ownLazily("kept");
  const auto start = Clock::now();
  x11::handClipboardToManager();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);

  const ScratchFolder dir;
  const auto saved = dir.path() / "saved";
  RunningApp manager({"/usr/bin/python3", peer, "manager"}, desktop::Streams{.output = saved});
  ASSERT_TRUE(
      runMainLoopUntil([&] { return readFile(saved).value_or("").starts_with("ready\n"); }, 5));
  // Concealed content (a password) is meant to leave with its owner: the manager never sees it.
  pasteboard.clearContents();
  pasteboard.setString("a password", plain);
  pasteboard.setString("", "org.nspasteboard.TransientType");
  x11::handClipboardToManager();
  EXPECT_EQ(manager.waitForExit(0.5), std::nullopt);
  EXPECT_EQ(readFile(saved), "ready\n");

  pasteboard.clearContents();
  pasteboard.setString("the user's text é", plain);
  x11::handClipboardToManager();
  EXPECT_EQ(manager.waitForExit(5), 0);
  EXPECT_EQ(readFile(saved), "ready\nthe user's text é");
}

}  // namespace
