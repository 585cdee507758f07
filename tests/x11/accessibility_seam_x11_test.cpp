// The accessibility seam in-process against real toolkits and against an application that
// answers on the bus by itself: an element keeps no verdict that would let a password be read,
// and no answer, however wrong, ends the process.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "focused_field.h"
#include "platform/accessibility.h"
#include "real_desktop.h"

namespace {

namespace ax = platform::ax;
using namespace std::chrono_literals;
using desktop::eventually;
using desktop::fixture;
using desktop::focusedWithText;
using desktop::RunningApp;

class FieldTurningSecret : public testing::TestWithParam<std::string> {};

// A sign-in form's field asks for the password after the user name: the element the helper
// already holds for it must not read what is typed now.
TEST_P(FieldTurningSecret, AnElementSeenAsPlainReadsNothingOnceItsFieldHidesItsText) {
  const std::string toolkit = GetParam();
  const std::string secret = "Qx7vJ2mWp9LkZr4";
  const RunningApp window({fixture("fields_" + toolkit + ".py"), "--secret", secret, "--focus",
                           "plain", "--conceal-on-usr1"},
                          "kestrio-fields-" + toolkit);
  window.activate();
  std::optional<ax::Element> field;
  ASSERT_TRUE(eventually(
      [&] {
        field = desktop::focusedElement();
        return field && desktop::textOf(*field, "AXValue") == u"plain text";
      },
      20s));
  ASSERT_NE(desktop::textOf(*field, "AXSubrole"), u"AXSecureTextField");
  ASSERT_EQ(::kill(window.pid(), SIGUSR1), 0);
  ASSERT_TRUE(eventually([&] {
    const auto now = desktop::focusedElement();
    return now && desktop::textOf(*now, "AXSubrole") == u"AXSecureTextField";
  }));

  for (const char* attribute :
       {"AXValue", "AXNumberOfCharacters", "AXSelectedTextRange", "AXSelectedText"}) {
    const auto read = ax::copyAttributeValue(*field, attribute);
    EXPECT_FALSE(read.value.has_value()) << attribute;
  }
  EXPECT_FALSE(
      ax::copyParameterizedAttributeValue(*field, "AXStringForRange", ax::Value(ax::Range{0, 3}))
          .value.has_value());
  // A range inside the secret and one beyond it get the same answer: none tells its length.
  const auto length = static_cast<std::int64_t>(secret.size());
  const auto inside = ax::setAttributeValue(*field, "AXSelectedTextRange", ax::Range{length, 0});
  const auto beyond =
      ax::setAttributeValue(*field, "AXSelectedTextRange", ax::Range{length + 1, 0});
  EXPECT_NE(inside, ax::AXError::success);
  EXPECT_EQ(inside, beyond);
}

INSTANTIATE_TEST_SUITE_P(RealToolkits, FieldTurningSecret, testing::Values("gtk3", "qt5"));

// An application whose answers name objects by something that is no bus name: the reads come
// back empty and the process goes on.
TEST(AccessibilityPeer, InvalidNamesInAnswersAreDroppedNotFatal) {
  const RunningApp peer({fixture("atspi_peer.py"), "--bad-names"}, "kestrio-atspi-peer");
  peer.activate();
  const auto application = ax::applicationElement(peer.pid());
  EXPECT_TRUE(eventually([&] {
    return ax::copyAttributeValue(application, "AXTitle").valueAs<std::u16string>() == u"Peer";
  }));
  // Each of these reads an answer that names objects.
  EXPECT_EQ(ax::copyAttributeValue(application, "AXChildren").elements(),
            std::vector<ax::Element>{});
  EXPECT_FALSE(ax::copyAttributeValue(application, "AXFocusedUIElement").value.has_value());
  EXPECT_FALSE(ax::copyAttributeValue(application, "AXFocusedWindow").value.has_value());
  EXPECT_FALSE(ax::copyElementAtPosition(application, 10, 10).value.has_value());
  EXPECT_FALSE(desktop::focusedElement().has_value());
}

// A toolkit that has not moved its caret since the text shrank reports it beyond the text.
TEST(AccessibilityPeer, ACaretBeyondTheTextEndsTheRangeAtTheTextsEnd) {
  for (const std::string toolkit : {"peer", "Qt"}) {  // counting code points, UTF-16 units
    SCOPED_TRACE(toolkit);
    const RunningApp peer(
        {fixture("atspi_peer.py"), "--text", "short text", "--caret", "40", "--toolkit", toolkit},
        "kestrio-atspi-peer");
    peer.activate();
    std::optional<ax::Element> field;
    ASSERT_TRUE(eventually([&] {
      field = desktop::focusedElement();
      return field && desktop::textOf(*field, "AXValue") == u"short text";
    }));
    const auto range = ax::copyAttributeValue(*field, "AXSelectedTextRange").valueAs<ax::Range>();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->location, 10);
    EXPECT_EQ(range->length, 0);
  }
}

bool isStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// A stopped editor answers every read it was sent at once when it goes on, long after the reads
// gave up: two megabytes of text each, more than libdbus holds before it stops reading.
TEST(AccessibilityBus, LateAnswersFromAStoppedEditorHoldUpNoLaterRead) {
  const auto& editors = desktop::editors();
  const desktop::ScratchFolder folder;
  std::string large;
  while (large.size() < 2 * 1024 * 1024) large += "a long document, line after line\n";
  const RunningApp slow(editors.at(0).command(folder.file("large.txt", large)),
                        editors.at(0).windowClass);
  const RunningApp other(editors.at(2).command(folder.file("small.txt", "small document")),
                         editors.at(2).windowClass);
  slow.activate();
  const auto stopping = focusedWithText(std::u16string(large.begin(), large.end()));
  ASSERT_TRUE(stopping.has_value());
  other.activate();
  const auto answering = focusedWithText(u"small document");
  ASSERT_TRUE(answering.has_value());

  ASSERT_EQ(::kill(-slow.pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return isStopped(slow.pid()); }));
  ax::setMessagingTimeout(*stopping, 0.05f);
  for (int read = 0; read < 48; ++read) ax::copyAttributeValue(*stopping, "AXNumberOfCharacters");
  ASSERT_EQ(::kill(-slow.pid(), SIGCONT), 0);

  ax::setMessagingTimeout(*stopping, 5);
  EXPECT_TRUE(eventually(
      [&] { return ax::copyAttributeValue(*stopping, "AXNumberOfCharacters").ok(); }, 30s));
  ax::setMessagingTimeout(*answering, 5);
  EXPECT_EQ(desktop::textOf(*answering, "AXValue"), u"small document");
}

}  // namespace
