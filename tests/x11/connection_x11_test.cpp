// A connection of the test's own to the real display: X errors told apart by request, atom names
// in one call, and reads of another owner's selection bounded in size.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/connection.h"
#include "platform/x11/selection_reader.h"
#include "real_desktop.h"

namespace {

using desktop::RunningApp;
using x11::ErrorTrap;

struct OwnConnection {
  x11::Connection connection = *x11::Connection::open();
  ::Display* display = connection.display();
  // A window id the server no longer knows: requests on it fail with BadWindow.
  ::Window gone() {
    const ::Window window = XCreateSimpleWindow(display, connection.root(), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XSync(display, False);
    return window;
  }
};

TEST(X11ErrorTrap, AnErrorBelongsToTheTrapUnderWhichItsRequestWasMade) {
  OwnConnection x;
  const ::Window gone = x.gone();
  {
    SCOPED_TRACE("an earlier request's error arrives while the trap waits");
    XMapWindow(x.display, gone);
    ErrorTrap trap(x.display);
    XNoOp(x.display);
    EXPECT_EQ(trap.check(), Success);
  }
  {
    SCOPED_TRACE("the trap's own request fails");
    ErrorTrap trap(x.display);
    XMapWindow(x.display, gone);
    EXPECT_EQ(trap.check(), BadWindow);
  }
  {
    SCOPED_TRACE("the outer trap's request fails, then a nested trap waits");
    ErrorTrap outer(x.display);
    XMapWindow(x.display, gone);
    {
      ErrorTrap inner(x.display);
      XNoOp(x.display);
      EXPECT_EQ(inner.check(), Success);
    }
    EXPECT_EQ(outer.check(), BadWindow);
  }
  {
    SCOPED_TRACE("a nested trap's request fails");
    ErrorTrap outer(x.display);
    {
      ErrorTrap inner(x.display);
      XMapWindow(x.display, gone);
      EXPECT_EQ(inner.check(), BadWindow);
    }
    EXPECT_EQ(outer.check(), Success);
  }
}

TEST(X11Connection, AtomNamesComeInTheirOrderAndAnUnknownAtomHasNone) {
  OwnConnection x;
  const ::Atom unknown = 0x1fffffff;
  EXPECT_EQ(
      x.connection.atomNames({XA_PRIMARY, x.connection.atom("UTF8_STRING"), unknown, XA_STRING}),
      (std::vector<std::string>{"PRIMARY", "UTF8_STRING", "", "STRING"}));
  EXPECT_TRUE(x.connection.atomNames({}).empty());
}

// Data larger than the reader takes is refused whole, in one piece as in INCR chunks; a cut
// copy would restore as a broken one.
TEST(X11SelectionReader, DataOverTheLimitIsRefused) {
  OwnConnection x;
  x11::SelectionReader reader(x.connection);
  const desktop::ScratchFolder dir;
  std::string text;
  for (int i = 0; text.size() < 600 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
  const auto copied = dir.file("copied.txt", text);
  struct Case {
    const char* name;
    std::vector<std::string> owner;
    std::size_t size;
  };
  const std::vector<Case> cases{
      {"in one piece", {"xclip", "-selection", "clipboard", "-quiet", "-i", copied}, text.size()},
      {"in INCR chunks",
       {"/usr/bin/python3", std::string(KESTRIO_X11_TEST_DIR) + "/fixtures/clipboard_owner_gtk3.py",
        "text", copied},
       text.size()},
  };
  const ::Atom clipboard = x.connection.atom("CLIPBOARD");
  const ::Atom utf8 = x.connection.atom("UTF8_STRING");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ::Window before = XGetSelectionOwner(x.display, clipboard);
    const RunningApp owner(c.owner);
    ASSERT_TRUE(desktop::runMainLoopUntil(
        [&] { return XGetSelectionOwner(x.display, clipboard) != before; }, 10));
    const auto read = [&](std::size_t limit) {
      return reader.convert(clipboard, utf8, CurrentTime,
                            std::chrono::steady_clock::now() + std::chrono::seconds(5),
                            std::chrono::seconds(1), limit);
    };
    const std::vector<std::uint8_t> copied(text.begin(), text.end());
    const auto whole = read(c.size);
    ASSERT_TRUE(whole.has_value());
    EXPECT_TRUE(whole->bytes == copied);
    EXPECT_EQ(read(c.size - 1), std::nullopt);
    // What the owner still sends of the refused transfer does not mix into the next one.
    const auto again = read(c.size);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->bytes == copied) << again->bytes.size() << " bytes";
  }
}

}  // namespace
