// Time for text to arrive in each real editor, by the accessibility set and by typing, beside
// `xdotool type` (the reference peer for typing), for 10 to 10,000 characters. Each figure runs
// from the first call until the editor's text, read over AT-SPI, is the expected one. Run it
// inside scripts/x11-session.sh.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop_process.h"
#include "platform/accessibility.h"
#include "platform/text.h"
#include "platform/typing.h"
#include "real_desktop.h"

namespace {

namespace ax = platform::ax;
using Clock = std::chrono::steady_clock;

std::u16string textOf(std::size_t characters) {
  const std::u16string words = u"Dictated words, a na\u00efve caf\u00e9 line; ";
  std::u16string text;
  while (text.size() < characters) text += words;
  text.resize(characters);
  return text;
}

std::optional<ax::Element> focused() {
  return ax::copyAttributeValue(ax::systemWideElement(), "AXFocusedUIElement")
      .valueAs<ax::Element>();
}

std::optional<std::u16string> valueOf(const ax::Element& element) {
  return ax::copyAttributeValue(element, "AXValue").valueAs<std::u16string>();
}

// Seconds from `insert` until the field reads `expected`; negative when it never did.
template <class Insert>
double timed(const ax::Element& field, const std::u16string& expected, Insert insert) {
  const auto start = Clock::now();
  insert();
  const bool arrived =
      desktop::eventually([&] { return valueOf(field) == expected; }, std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return arrived ? seconds : -seconds;
}

void clear(const ax::Element& field) {
  desktop::pressKeys({{"Control_L", true}, {"a", true}, {"a", false}, {"Control_L", false}});
  ax::setAttributeValue(field, "AXSelectedText", std::u16string());
  desktop::eventually([&] { return valueOf(field) == u""; });
}

void typeAll(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    platform::typeUnits(std::u16string_view(text).substr(i, 1));
}

}  // namespace

int main() {
  const std::vector<std::size_t> sizes{10, 100, 1000, 10000};
  std::printf("%-18s %6s %12s %12s %14s\n", "editor", "chars", "access. s", "typed s", "xdotool s");
  for (const auto& editor : desktop::editors()) {
    const desktop::ScratchFolder folder;
    const desktop::RunningApp app(editor.command(folder.file("doc.txt")), editor.windowClass);
    app.activate();
    std::optional<ax::Element> field;
    desktop::eventually([&] { return (field = focused()) && valueOf(*field) == u""; },
                        std::chrono::seconds(20));
    if (!field) {
      std::printf("%s: no focused text\n", editor.name.c_str());
      continue;
    }
    for (const auto size : sizes) {
      const auto text = textOf(size);
      const double set =
          timed(*field, text, [&] { ax::setAttributeValue(*field, "AXSelectedText", text); });
      clear(*field);
      const double typed = timed(*field, text, [&] { typeAll(text); });
      clear(*field);
      const std::string utf8 = platform::utf8FromUtf16(text);
      const double peer =
          timed(*field, text, [&] { desktop::shell("xdotool type --delay 1 --file -", utf8); });
      clear(*field);
      std::printf("%-18s %6zu %12.3f %12.3f %14.3f\n", editor.name.c_str(), size, set, typed, peer);
      std::fflush(stdout);
    }
    x11test::runMainLoopUntil([] { return false; }, 1.2);
  }
  std::printf("negative: the text had not arrived exactly after that long\n");
}
