#include "readers/dictation_context_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "focus/focus_context.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "platform/workspace.h"

namespace DictationContextReader {

namespace ax = platform::ax;
using nlohmann::json;

namespace {

constexpr std::int64_t kAppIdLimit = 512;
constexpr std::int64_t kAppNameLimit = 256;
constexpr std::int64_t kTitleLimit = 1000;
constexpr std::int64_t kUrlLimit = 2048;
constexpr std::int64_t kBeforeLimit = 10000;
constexpr std::int64_t kSelectedLimit = 30000;
constexpr std::int64_t kAfterLimit = 10000;
constexpr std::int64_t kRelatedLimit = 1000;
constexpr std::int64_t kRelatedWalkText = 2000;
constexpr std::int64_t kVisibleText = 10000;
constexpr std::int64_t kWholeValueLimit = 20000;  // longest field read whole when ranges fail

ax::Read read(const ax::Element& element, std::string_view attribute) {
  ax::setMessagingTimeout(element, kMessagingTimeout);
  return ax::copyAttributeValue(element, attribute);
}

// The subrole check under this reader's bound too: otherwise it waits as long as the element's
// own time-out, the system-wide 0.25 s, and a few stalled elements overrun the walk's deadline.
bool isSecure(const ax::Element& element) {
  ax::setMessagingTimeout(element, kMessagingTimeout);
  return FocusContext::isSecure(element);
}

std::optional<std::int64_t> integer(const ax::Read& read) {
  const auto* number = read.as<ax::Number>();
  if (number == nullptr || !std::isfinite(number->value) ||
      number->value != std::trunc(number->value) || std::fabs(number->value) > 9.0e15) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number->value);
}

std::string clipped(std::u16string_view text, std::int64_t limit, bool suffix) {
  return Utf16Text::toUtf8(clip(text, limit, suffix));
}

std::string clipped(const std::string& utf8, std::int64_t limit) {
  return clipped(platform::utf16FromUtf8(utf8), limit, false);
}

// CGRectIsEmpty and CGRectIntersectsRect, on standardized rectangles.
Rect standardized(Rect r) {
  if (r.width < 0) r.x += r.width, r.width = -r.width;
  if (r.height < 0) r.y += r.height, r.height = -r.height;
  return r;
}
bool isEmpty(const Rect& r) {
  return !(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height)) ||
         r.width == 0 || r.height == 0;
}
bool intersects(Rect a, Rect b) {
  a = standardized(a);
  b = standardized(b);
  if (isEmpty(a) || isEmpty(b)) return false;
  return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
         std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}

// The scheme of an absolute URL string, lower-cased; empty when it has none.
std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return {};
  }
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

void caretMode(const ax::Element& focused, const platform::workspace::RunningApplication& app,
               json& context) {
  context["appId"] = clipped(app.bundleIdentifier, kAppIdLimit);
  context["appName"] = clipped(app.localizedName, kAppNameLimit);
  const auto selection = range(focused, "AXSelectedTextRange");
  if (!selection) return;
  const auto total = integer(read(focused, "AXNumberOfCharacters"));
  if (!total) return;
  const std::int64_t location = selection->location;
  const std::int64_t length = selection->length;
  if (*total - location < 0 || *total - location < length) return;

  json input = json::object();
  const std::int64_t b = std::min<std::int64_t>(location, kBeforeLimit + 1);
  if (const auto before = text(focused, {location - b, b})) {
    input["before"] = clipped(*before, kBeforeLimit, true);
  }
  const std::int64_t s = std::min<std::int64_t>(length, kSelectedLimit + 1);
  if (const auto selected = text(focused, {location, s})) {
    input["selected"] = clipped(*selected, kSelectedLimit, false);
  }
  const std::int64_t end = location + length;
  const std::int64_t a = std::min<std::int64_t>(*total - end, kAfterLimit + 1);
  if (const auto after = text(focused, {end, a})) {
    input["after"] = clipped(*after, kAfterLimit, false);
  }
  if (!input.empty()) context["input"] = std::move(input);
}

void windowWalk(const ax::Element& focused, bool related, json& context) {
  const auto window = element(focused, "AXWindow");
  if (!window) return;
  const auto windowRect = bounds(*window);
  if (!windowRect) return;
  if (const auto title = read(*window, "AXTitle").valueAs<std::u16string>()) {
    context["windowTitle"] = clipped(*title, kTitleLimit, false);
  }
  ax::Element root = *window;
  if (related && !(focused == *window)) {
    if (auto parent = element(focused, "AXParent")) root = std::move(*parent);
  }
  const std::int64_t limit = related ? kRelatedWalkText : kVisibleText;
  const std::int64_t pieceLimit = related ? kRelatedLimit : limit;
  const double deadline = platform::Clock::uptime() + kWalkSeconds;

  std::vector<ax::Element> stack{root};
  std::unordered_set<std::uint64_t> visited;
  std::u16string before;
  std::u16string after;
  bool afterMode = false;
  bool focusedSeen = false;
  while (!stack.empty()) {
    const ax::Element n = std::move(stack.back());
    stack.pop_back();
    if (visited.size() >= kWalkElements) break;
    if (platform::Clock::uptime() >= deadline) break;
    if (related) {
      afterMode = focusedSeen;
      if (focusedSeen && after.size() >= static_cast<std::size_t>(kRelatedLimit)) break;
    } else if (before.size() + after.size() >= static_cast<std::size_t>(limit)) {
      break;
    }
    if (!visited.insert(n.hash()).second) continue;
    if (isSecure(n)) continue;
    if (read(n, "AXHidden").boolean() == true) continue;
    const bool isFocused = n == focused;
    if (isFocused) afterMode = focusedSeen = true;
    const std::u16string role = read(n, "AXRole").valueAs<std::u16string>().value_or(u"");
    if (role == u"AXWindow" && !(n == *window)) continue;  // other windows are never entered

    const auto rect = bounds(n);
    if (rect && !isEmpty(standardized(*rect)) && intersects(*rect, *windowRect)) {
      if (role == u"AXWebArea") {
        if (const auto title = read(n, "AXTitle").valueAs<std::u16string>()) {
          context["pageTitle"] = clipped(*title, kTitleLimit, false);
        } else {
          context.erase("pageTitle");
        }
        if (const auto url = read(n, "AXURL").valueAs<ax::Url>()) {
          const std::string scheme = schemeOf(url->string);
          if (scheme == "http" || scheme == "https") {
            context["pageUrl"] = clipped(url->string, kUrlLimit);
          }
        }
      }
      std::optional<std::u16string> piece;
      if (related && isFocused) {
        // The focused element's own text is what the dictation replaces or extends.
      } else if (role == u"AXStaticText") {
        piece = read(n, "AXValue").valueAs<std::u16string>();
      } else if (role == u"AXTextField" || role == u"AXTextArea") {
        if (const auto visible = range(n, "AXVisibleCharacterRange")) {
          piece = text(n, {visible->location, std::min(limit, visible->length)});
        }
      }
      if (piece && !piece->empty()) {
        if (afterMode) {
          Utf16Text::appendClipped(after, {*piece, u"\n"}, pieceLimit, false);
        } else {
          Utf16Text::appendClipped(before, {*piece, u"\n"}, pieceLimit, related);
        }
      }
    }

    ax::setMessagingTimeout(n, kMessagingTimeout);
    const auto room = static_cast<std::int64_t>(kWalkElements - visited.size());
    if (auto children = ax::copyAttributeValues(n, "AXChildren", 0, room).elements()) {
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        stack.push_back(std::move(*child));
      }
    }
  }

  if (related) {
    if (!before.empty()) context["relatedBefore"] = clipped(before, kRelatedLimit, true);
    if (!after.empty()) context["relatedAfter"] = clipped(after, kRelatedLimit, false);
  } else if (!before.empty() || !after.empty()) {
    Utf16Text::appendClipped(before, {after}, kVisibleText, false);
    context["visibleText"] = Utf16Text::toUtf8(before);
  }
}

}  // namespace

std::optional<ax::Range> range(const ax::Element& element, std::string_view attribute) {
  const auto value = read(element, attribute).valueAs<ax::Range>();
  if (!value || value->location < 0 || value->length < 0) return std::nullopt;
  return value;
}

std::optional<std::u16string> text(const ax::Element& element, ax::Range range) {
  // Under the time-out the caller has just given the element.
  const ax::Read part = ax::copyParameterizedAttributeValue(element, "AXStringForRange", range);
  if (const auto* string = part.as<std::u16string>()) {
    return std::u16string(clip(*string, range.length, false));
  }
  const auto total = integer(read(element, "AXNumberOfCharacters"));
  if (!total || *total > kWholeValueLimit) return std::nullopt;
  const ax::Read whole = read(element, "AXValue");
  const auto* value = whole.as<std::u16string>();
  if (value == nullptr) return std::nullopt;
  const auto size = static_cast<std::int64_t>(value->size());
  if (size < range.location) return std::nullopt;
  const auto count = std::min(size - range.location, range.length);
  return value->substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(count));
}

std::optional<ax::Element> element(const ax::Element& element, std::string_view attribute) {
  return read(element, attribute).valueAs<ax::Element>();
}

std::optional<Rect> bounds(const ax::Element& element) {
  const ax::Read position = read(element, "AXPosition");
  if (!position.ok() || !position.value) return std::nullopt;
  const ax::Read size = read(element, "AXSize");
  const auto* origin = position.as<ax::Point>();
  const auto* extent = size.as<ax::Size>();
  if (origin == nullptr || extent == nullptr) return std::nullopt;
  return Rect{origin->x, origin->y, extent->width, extent->height};
}

json snapshot(std::string_view phase, std::string_view expected) {
  const json none = json::object();
  if (expected.empty() || !ax::isProcessTrusted() || ax::isSecureEventInputEnabled()) return none;
  const auto current = FocusContext::focusedTargetIdentity();
  if (!current || *current != expected) return none;
  const auto focused = FocusContext::focusedElement();
  if (!focused || isSecure(*focused)) return none;
  const auto app = platform::workspace::frontmostApplication();
  if (!app) return none;

  json context = json::object();
  if (phase == "input") {
    caretMode(*focused, *app, context);
  } else {
    windowWalk(*focused, phase == "related", context);
  }

  // Focus may have moved while we read: never mix text of two targets.
  if (ax::isSecureEventInputEnabled()) return none;
  const auto after = FocusContext::focusedTargetIdentity();
  if (!after || *after != expected) return none;
  return {{"focusTargetId", std::string(expected)}, {"context", std::move(context)}};
}

}  // namespace DictationContextReader

namespace DictationContextReaderCommands {
std::optional<nlohmann::json> dictationContext(const Command& command) {
  return DictationContextReader::snapshot(command.args.string("phase").value_or("input"),
                                          command.args.string("expectedTargetId").value_or(""));
}
}  // namespace DictationContextReaderCommands
