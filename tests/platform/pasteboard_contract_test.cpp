// Pasteboard round trips of the helper's own data, against whichever implementation is built.
// A provider and "finished" run on the main thread, this one: inside the helper's own call, or
// later from the main run loop, which the test runs while it waits for them.
#include "platform/pasteboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/run_loop.h"

namespace {

using platform::Pasteboard;
using platform::PasteboardData;
using platform::PasteboardItem;
using platform::PasteboardType;

const PasteboardType plain(platform::pasteboardTypeString);

PasteboardData bytes(std::string_view text) { return {text.begin(), text.end()}; }

class RecordingProvider final : public platform::PasteboardItemDataProvider {
 public:
  void provideDataForType(Pasteboard&, PasteboardItem& item, const PasteboardType& type) override {
    {
      const std::lock_guard lock(mutex_);
      provided_.push_back(type);
    }
    item.setString("provided lazily", type);
  }
  void finishedWithDataProvider(Pasteboard&) override {
    const std::lock_guard lock(mutex_);
    ++finished_;
  }
  std::vector<PasteboardType> provided() {
    const std::lock_guard lock(mutex_);
    return provided_;
  }
  // The "finished" calls so far, once at least `atLeast` came or a generous while passed.
  int finished(int atLeast) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finishedCount() < atLeast && std::chrono::steady_clock::now() < deadline) {
      runMainLoopBriefly();
    }
    return finishedCount();
  }

 private:
  int finishedCount() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }
  static void runMainLoopBriefly() {
    auto& main = platform::RunLoop::main();
    main.after(0.01, platform::RunLoopMode::commonModes, [&main] { main.stop(); });
    main.run();
  }

  std::mutex mutex_;
  std::vector<PasteboardType> provided_;
  int finished_ = 0;
};

TEST(PasteboardContract, ChangeCountMovesWithEachClearOnly) {
  auto& pasteboard = Pasteboard::general();
  const auto start = pasteboard.changeCount();
  EXPECT_EQ(pasteboard.clearContents(), start + 1);
  PasteboardItem item;
  item.setString("one", plain);
  EXPECT_TRUE(pasteboard.writeObjects({item}));
  EXPECT_EQ(pasteboard.stringForType(plain), "one");
  EXPECT_EQ(pasteboard.changeCount(), start + 1);  // neither the write nor the read moves it
  EXPECT_EQ(pasteboard.clearContents(), start + 2);
  EXPECT_TRUE(pasteboard.pasteboardItems().empty());
  EXPECT_EQ(pasteboard.stringForType(plain), std::nullopt);
  EXPECT_TRUE(pasteboard.setString("set", plain));
  EXPECT_EQ(pasteboard.stringForType(plain), "set");
}

TEST(PasteboardContract, ItemsKeepTheirOrderTypesAndBytes) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem first, second;
  first.setData(bytes(std::string_view("\x89PNG\0\r\n", 7)), "public.png");
  second.setString("<b>two</b>", "public.html");
  second.setString("two", plain);
  ASSERT_TRUE(pasteboard.writeObjects({first, second}));
  const auto items = pasteboard.pasteboardItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].types(), std::vector<PasteboardType>{"public.png"});
  EXPECT_EQ(items[1].types(), (std::vector<PasteboardType>{"public.html", plain}));
  EXPECT_EQ(items[0].dataForType("public.png"), bytes(std::string_view("\x89PNG\0\r\n", 7)));
  EXPECT_EQ(items[0].dataForType(plain), std::nullopt);
  EXPECT_EQ(pasteboard.stringForType(plain), "two");  // the first item that has the type
}

TEST(PasteboardContract, ALazyItemTheHelperReadsItselfIsProvidedOnceAndFinishedWhenItLeaves) {
  auto& pasteboard = Pasteboard::general();
  auto provider = std::make_shared<RecordingProvider>();
  const std::weak_ptr<RecordingProvider> watch = provider;
  pasteboard.clearContents();
  {
    PasteboardItem item;
    ASSERT_TRUE(item.setDataProvider(provider, {plain}));
    ASSERT_TRUE(pasteboard.writeObjects({item}));
  }
  EXPECT_TRUE(provider->provided().empty());
  EXPECT_EQ(pasteboard.pasteboardItems().at(0).types(), std::vector<PasteboardType>{plain});

  EXPECT_EQ(pasteboard.stringForType(plain), "provided lazily");
  EXPECT_EQ(pasteboard.pasteboardItems().at(0).dataForType(plain), bytes("provided lazily"));
  EXPECT_EQ(provider->provided(), std::vector<PasteboardType>{plain});  // the data is kept

  pasteboard.clearContents();
  EXPECT_EQ(provider->finished(1), 1);
  pasteboard.clearContents();
  EXPECT_EQ(provider->finished(1), 1);
  // Released once finished.
  provider.reset();
  EXPECT_TRUE(watch.expired());
}

// Waits a generous while for the last reference elsewhere to go; a call-back thread may still
// be returning from its call.
template <class T>
bool expires(const std::weak_ptr<T>& watch) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return watch.expired();
}

TEST(PasteboardContract, AnItemOnThePasteboardAlreadyIsRefusedAndANewOneBesideItIsLetGo) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  PasteboardItem written;
  written.setString("first", plain);
  ASSERT_TRUE(pasteboard.writeObjects({written}));
  EXPECT_FALSE(pasteboard.writeObjects({written}));
  EXPECT_EQ(pasteboard.pasteboardItems().size(), 1u);
  EXPECT_EQ(pasteboard.stringForType(plain), "first");

  auto provider = std::make_shared<RecordingProvider>();
  const std::weak_ptr<RecordingProvider> watch = provider;
  {
    PasteboardItem fresh;
    ASSERT_TRUE(fresh.setDataProvider(std::move(provider), {"public.html"}));
    EXPECT_FALSE(pasteboard.writeObjects({fresh, written}));
  }
  // Nothing keeps the provider of a refused write once its item's handles are gone.
  EXPECT_TRUE(expires(watch));
  pasteboard.clearContents();
}

}  // namespace
