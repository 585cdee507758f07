// What the simulated desktop answers to accessibility reads: attributes derived from the
// schema's fields and the tree, overridden by an element's "attributes".
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/sim/attribute_ops.h"
#include "platform/sim/element_ref.h"
#include "platform/text.h"

namespace sim {

using nlohmann::json;
using platform::ax::AXError;
using platform::ax::ElementRef;
using platform::ax::Read;
using platform::ax::Value;
namespace ax = platform::ax;

namespace {

std::uint64_t mix(std::uint64_t x) {  // splitmix64: stable, well spread
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr std::uint64_t kSystemWideSeed = 0x5157u;
constexpr std::uint64_t kApplicationSeed = 0xA9910000'00000000ull;
constexpr std::uint64_t kDockListSeed = 0xD0C4u;

AxAnswer ok(Value value) { return {Read{AXError::success, std::move(value)}, 0}; }
AxAnswer okNoValue() { return {Read{AXError::success, std::nullopt}, 0}; }
AxAnswer fail(AXError error) { return {Read{error, std::nullopt}, 0}; }
AxAnswer timedOut(double timeout) { return {Read{AXError::cannotComplete, std::nullopt}, timeout}; }

// What an opaque text-marker range carries in the sim: the element it was read from.
struct MarkerRange {
  std::weak_ptr<const Element> element;
};

ax::Array elementArray(const std::vector<std::shared_ptr<Element>>& elements) {
  ax::Array array;
  array.reserve(elements.size());
  for (const auto& element : elements) array.emplace_back(elementRef(element));
  return array;
}

std::shared_ptr<Element> rootOf(const std::shared_ptr<Element>& element) {
  auto current = element;
  while (auto parent = current->parent.lock()) current = std::move(parent);
  return current;
}

std::shared_ptr<Element> windowOf(const Scene& scene, const std::shared_ptr<Element>& element) {
  const auto root = rootOf(element);
  for (const auto& app : scene.apps) {
    if (app.pid != element->pid) continue;
    for (const auto& window : app.windows) {
      if (window == root) return root;
    }
  }
  return nullptr;
}

const Application* appOf(const Scene& scene, std::int32_t pid) {
  for (const auto& app : scene.apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

bool dockRunning(const Scene& scene, std::int32_t pid) {
  return pid == kDockPid && scene.dock.has_value() && appOf(scene, pid) == nullptr;
}

// An application that builds its tree only on request, not asked yet.
bool withholdsTree(const Application& app) {
  return app.manualAccessibility && !app.manualAccessibilitySet;
}

AxAnswer textAnswer(const std::optional<std::u16string>& text) {
  if (!text) return fail(AXError::attributeUnsupported);
  return ok(*text);
}

AxAnswer derivedElementAttribute(const Scene& scene, const std::shared_ptr<Element>& element,
                                 std::string_view attribute);

}  // namespace

// ---- handles -------------------------------------------------------------------------------

ax::Element systemWideRef() {
  return ax::Element(std::make_shared<const ElementRef>(
      ElementRef::Kind::systemWide, 0, std::weak_ptr<Element>(), mix(kSystemWideSeed)));
}

ax::Element applicationRef(std::int32_t pid) {
  return ax::Element(std::make_shared<const ElementRef>(
      ElementRef::Kind::application, pid, std::weak_ptr<Element>(),
      mix(kApplicationSeed ^ static_cast<std::uint32_t>(pid))));
}

ax::Element elementRef(const std::shared_ptr<Element>& element) {
  const std::uint64_t hash = element->hash ? *element->hash : mix(element->serial);
  return ax::Element(
      std::make_shared<const ElementRef>(ElementRef::Kind::element, element->pid, element, hash));
}

ax::Element dockListRef() {
  return ax::Element(std::make_shared<const ElementRef>(
      ElementRef::Kind::dockList, kDockPid, std::weak_ptr<Element>(), mix(kDockListSeed)));
}

std::shared_ptr<Element> resolve(const Scene&, const ElementRef& ref) {
  if (ref.kind != ElementRef::Kind::element) return nullptr;
  return ref.element.lock();
}

// ---- value forms ---------------------------------------------------------------------------

void checkValueForm(const Scene& scene, const json& form, int depth) {
  // Forms are read recursively; a nesting no attribute needs is refused.
  if (depth > 32) throw std::invalid_argument("value forms nested too deep");
  const auto checkId = [&](const json& id) {
    if (!id.is_string()) throw std::invalid_argument("an element is named by its id");
    if (!scene.element(id.get<std::string>())) {
      throw std::invalid_argument("no element \"" + id.get<std::string>() + "\"");
    }
  };
  const auto pair = [](const json& value, const char* what) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
      throw std::invalid_argument(std::string("\"") + what + "\" must be a pair of numbers");
    }
  };
  if (form.is_null() || form.is_boolean() || form.is_number() || form.is_string()) return;
  if (!form.is_object() || form.size() != 1) {
    throw std::invalid_argument(
        "a value form is a string, boolean, number, null or one-key object");
  }
  const std::string& key = form.begin().key();
  const json& value = form.begin().value();
  if (key == "utf16") {
    textFromJson(form);
  } else if (key == "error") {
    if (!value.is_number_integer())
      throw std::invalid_argument("\"error\" must be an AXError code");
  } else if (key == "element") {
    checkId(value);
  } else if (key == "elements") {
    if (!value.is_array()) throw std::invalid_argument("\"elements\" must be an array of ids");
    for (const auto& id : value) checkId(id);
  } else if (key == "array") {
    if (!value.is_array()) throw std::invalid_argument("\"array\" must be an array of value forms");
    for (const auto& item : value) {
      if (item.is_object() && item.contains("error")) {
        throw std::invalid_argument("an array item cannot be an error");
      }
      checkValueForm(scene, item, depth + 1);
    }
  } else if (key == "range") {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
        !value[1].is_number_integer()) {
      throw std::invalid_argument("\"range\" must be [location, length]");
    }
  } else if (key == "point" || key == "size") {
    pair(value, key.c_str());
  } else if (key == "url" || key == "data") {
    if (!value.is_string()) throw std::invalid_argument("\"" + key + "\" must be a string");
  } else if (key == "attributed") {
    textFromJson(value);
  } else if (key == "dictionary") {
    if (!value.is_object()) throw std::invalid_argument("\"dictionary\" must be an object");
    for (const auto& [name, item] : value.items()) {
      if (item.is_object() && item.contains("error")) {
        throw std::invalid_argument("a dictionary value cannot be an error");
      }
      checkValueForm(scene, item, depth + 1);
    }
  } else if (key == "axValue") {
    if (!value.is_number_integer())
      throw std::invalid_argument("\"axValue\" must be an AXValueType");
  } else {
    throw std::invalid_argument("unknown value form \"" + key + "\"");
  }
}

void checkAttributeForms(const Scene& scene) {
  std::vector<const Element*> pending;
  for (const auto& app : scene.apps) {
    if (app.menuBar) pending.push_back(app.menuBar.get());
    for (const auto& window : app.windows) pending.push_back(window.get());
  }
  while (!pending.empty()) {
    const Element* element = pending.back();
    pending.pop_back();
    for (const auto& [name, form] : element->attributes.items()) {
      try {
        checkValueForm(scene, form);
      } catch (const std::invalid_argument& error) {
        throw std::invalid_argument("\"" + name + "\" of \"" + element->id + "\": " + error.what());
      }
    }
    for (const auto& child : element->children) pending.push_back(child.get());
  }
}

namespace {

std::optional<Value> valueOfForm(const Scene& scene, const json& form) {
  if (form.is_null()) return std::nullopt;
  if (form.is_boolean()) return Value(form.get<bool>());
  if (form.is_number()) return Value(ax::Number{form.get<double>()});
  if (form.is_string()) return Value(textFromJson(form));
  const std::string& key = form.begin().key();
  const json& value = form.begin().value();
  if (key == "utf16") return Value(textFromJson(form));
  if (key == "element") return Value(elementRef(scene.element(value.get<std::string>())));
  if (key == "elements") {
    ax::Array array;
    for (const auto& id : value)
      array.emplace_back(elementRef(scene.element(id.get<std::string>())));
    return Value(std::move(array));
  }
  if (key == "array") {
    ax::Array array;
    for (const auto& item : value) {
      if (auto v = valueOfForm(scene, item)) array.push_back(std::move(*v));
    }
    return Value(std::move(array));
  }
  if (key == "range") {
    return Value(ax::Range{value[0].get<std::int64_t>(), value[1].get<std::int64_t>()});
  }
  if (key == "point") return Value(ax::Point{value[0].get<double>(), value[1].get<double>()});
  if (key == "size") return Value(ax::Size{value[0].get<double>(), value[1].get<double>()});
  if (key == "attributed") return Value(ax::AttributedString{textFromJson(value)});
  if (key == "data") {
    const auto& bytes = value.get_ref<const std::string&>();
    return Value(ax::Data{{bytes.begin(), bytes.end()}});
  }
  if (key == "dictionary") {
    ax::Dictionary dictionary;
    for (const auto& [name, item] : value.items()) {
      if (auto v = valueOfForm(scene, item)) {
        dictionary.entries.emplace_back(Value(platform::utf16FromUtf8(name)), std::move(*v));
      }
    }
    return Value(std::move(dictionary));
  }
  if (key == "axValue") return Value(ax::OtherAXValue{value.get<std::int32_t>(), {}});
  const auto& url = value.get_ref<const std::string&>();
  return Value(ax::Url{url, url.rfind("file:", 0) == 0});
}

}  // namespace

AxAnswer answerForm(const Scene& scene, const json& form, double timeout) {
  try {
    checkValueForm(scene, form);
  } catch (const std::invalid_argument&) {
    return fail(AXError::failure);  // a form that went stale (its element left the desktop)
  }
  if (form.is_object() && form.contains("error")) {
    const auto code = static_cast<AXError>(form["error"].get<std::int32_t>());
    if (code == AXError::success) return okNoValue();
    // The platform says "cannot complete" when the application did not answer in time.
    if (code == AXError::cannotComplete) return timedOut(timeout);
    return fail(code);
  }
  auto value = valueOfForm(scene, form);
  if (!value) return okNoValue();
  return ok(std::move(*value));
}

// ---- attributes ----------------------------------------------------------------------------

namespace {

std::u16string widen(const std::string& text) { return platform::utf16FromUtf8(text); }

AxAnswer derivedElementAttribute(const Scene& scene, const std::shared_ptr<Element>& element,
                                 std::string_view attribute) {
  const Element& e = *element;
  const auto nonEmpty = [](const std::string& text) -> AxAnswer {
    if (text.empty()) return fail(AXError::attributeUnsupported);
    return ok(widen(text));
  };
  if (attribute == "AXRole") return nonEmpty(e.role);
  if (attribute == "AXSubrole") return nonEmpty(e.subrole);
  if (attribute == "AXTitle") return nonEmpty(e.title);
  if (attribute == "AXValue") return textAnswer(e.value);
  if (attribute == "AXSelectedText") {
    if (!e.value || !e.selection) return fail(AXError::attributeUnsupported);
    const auto size = static_cast<std::int64_t>(e.value->size());
    const auto start = std::clamp<std::int64_t>(e.selection->location, 0, size);
    const auto end =
        std::clamp<std::int64_t>(e.selection->location + e.selection->length, start, size);
    return ok(
        e.value->substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  }
  if (attribute == "AXSelectedTextRange") {
    if (!e.selection) return fail(AXError::attributeUnsupported);
    return ok(ax::Range{e.selection->location, e.selection->length});
  }
  if (attribute == "AXNumberOfCharacters") {
    if (!e.value) return fail(AXError::attributeUnsupported);
    return ok(ax::Number{static_cast<double>(e.value->size())});
  }
  if (attribute == "AXVisibleCharacterRange") {
    if (e.visibleRange) return ok(ax::Range{e.visibleRange->location, e.visibleRange->length});
    if (e.value) return ok(ax::Range{0, static_cast<std::int64_t>(e.value->size())});
    return fail(AXError::attributeUnsupported);
  }
  if (attribute == "AXPosition") {
    if (!e.frame) return fail(AXError::attributeUnsupported);
    return ok(ax::Point{e.frame->x, e.frame->y});
  }
  if (attribute == "AXSize") {
    if (!e.frame) return fail(AXError::attributeUnsupported);
    return ok(ax::Size{e.frame->width, e.frame->height});
  }
  if (attribute == "AXParent") {
    if (const auto parent = e.parent.lock()) return ok(elementRef(parent));
    return ok(applicationRef(e.pid));  // windows and the menu bar belong to their application
  }
  if (attribute == "AXWindow") {
    if (const auto window = windowOf(scene, element)) return ok(elementRef(window));
    return fail(AXError::attributeUnsupported);
  }
  if (attribute == "AXChildren") return ok(elementArray(e.children));
  if (attribute == "AXEnabled") {
    if (e.enabled) return ok(*e.enabled);
    if (e.menuCommand) return ok(e.menuCommand->enabled);
    return ok(true);
  }
  if (attribute == "AXHidden") return ok(e.hidden.value_or(false));
  if (attribute == "AXFocused") {
    const auto* owner = scene.app(e.pid);
    return ok(!e.id.empty() && owner != nullptr && owner->focusedId == e.id);
  }
  if (attribute == "AXURL") {
    if (e.url.empty()) return fail(AXError::attributeUnsupported);
    return ok(ax::Url{e.url, e.url.rfind("file:", 0) == 0});
  }
  if (attribute == "AXMenuItemCmdChar") {
    if (!e.menuCommand) return fail(AXError::attributeUnsupported);
    if (e.menuCommand->character.empty()) return fail(AXError::noValue);
    return ok(e.menuCommand->character);
  }
  if (attribute == "AXMenuItemCmdModifiers") {
    if (!e.menuCommand) return fail(AXError::attributeUnsupported);
    return ok(ax::Number{static_cast<double>(e.menuCommand->modifiers)});
  }
  if (attribute == "AXSelectedTextMarkerRange") {
    if (!e.markerText) return fail(AXError::attributeUnsupported);
    return ok(ax::TextMarkerRange{std::make_shared<const MarkerRange>(MarkerRange{element})});
  }
  return fail(AXError::attributeUnsupported);
}

AxAnswer applicationAttribute(const Scene& scene, const Application& app,
                              std::string_view attribute) {
  const auto focused = scene.focusedElementOf(app.pid);
  const bool focusHere = focused != nullptr;
  if (attribute == "AXRole") return ok(std::u16string(u"AXApplication"));
  if (attribute == "AXTitle") return ok(widen(app.name));
  if (attribute == "AXFrontmost") return ok(scene.frontmostPid == app.pid);
  if (attribute == "AXWindows") return ok(elementArray(app.windows));
  if (attribute == "AXChildren") {
    ax::Array children;
    if (app.menuBar) children.emplace_back(elementRef(app.menuBar));
    for (auto& window : elementArray(app.windows)) children.push_back(std::move(window));
    return ok(std::move(children));
  }
  if (attribute == "AXMenuBar") {
    if (!app.menuBar) return fail(AXError::noValue);
    return ok(elementRef(app.menuBar));
  }
  if (attribute == "AXFocusedUIElement") {
    if (!focusHere || withholdsTree(app)) return fail(AXError::noValue);
    return ok(elementRef(focused));
  }
  if (attribute == "AXFocusedWindow" || attribute == "AXMainWindow") {
    if (focusHere) {
      if (const auto window = windowOf(scene, focused)) return ok(elementRef(window));
    }
    if (app.windows.empty()) return fail(AXError::noValue);
    return ok(elementRef(app.windows.front()));
  }
  return fail(AXError::attributeUnsupported);
}

AxAnswer dockAttribute(std::string_view attribute) {
  if (attribute == "AXRole") return ok(std::u16string(u"AXApplication"));
  if (attribute == "AXTitle") return ok(std::u16string(u"Dock"));
  if (attribute == "AXChildren") return ok(ax::Array{Value(dockListRef())});
  return fail(AXError::attributeUnsupported);
}

AxAnswer dockListAttribute(const Scene& scene, std::string_view attribute) {
  if (!scene.dock) return fail(AXError::invalidUIElement);
  if (attribute == "AXRole") return ok(std::u16string(u"AXList"));
  if (attribute == "AXPosition") return ok(ax::Point{scene.dock->x, scene.dock->y});
  if (attribute == "AXSize") return ok(ax::Size{scene.dock->width, scene.dock->height});
  if (attribute == "AXParent") return ok(applicationRef(kDockPid));
  if (attribute == "AXChildren") return ok(ax::Array{});
  return fail(AXError::attributeUnsupported);
}

AxAnswer systemWideAttribute(const Scene& scene, std::string_view attribute, double timeout) {
  if (attribute == "AXRole") return ok(std::u16string(u"AXSystemWide"));
  if (attribute == "AXFocusedUIElement") {
    const auto focused = scene.focusedElement();
    if (!focused) return fail(AXError::noValue);
    if (const auto* app = appOf(scene, focused->pid)) {
      if (app->answersNothing()) return timedOut(timeout);
      if (withholdsTree(*app)) return fail(AXError::noValue);
    }
    return ok(elementRef(focused));
  }
  if (attribute == "AXFocusedApplication") {
    if (!scene.frontmostPid) return fail(AXError::noValue);
    const auto* app = appOf(scene, *scene.frontmostPid);
    if (app == nullptr) return fail(AXError::noValue);
    if (app->answersNothing()) return timedOut(timeout);
    return ok(applicationRef(app->pid));
  }
  return fail(AXError::attributeUnsupported);
}

// Where a read on `ref` goes: the scene element, or the reason it cannot be asked.
struct Target {
  std::shared_ptr<Element> element;
  const Application* app = nullptr;
  std::optional<AxAnswer> answer;  // set when the read ends before reaching the target
};

Target target(const Scene& scene, const ElementRef& ref, double timeout) {
  Target t;
  if (!scene.trusted) {
    t.answer = fail(AXError::apiDisabled);
    return t;
  }
  switch (ref.kind) {
    case ElementRef::Kind::systemWide:
    case ElementRef::Kind::dockList:
      return t;
    case ElementRef::Kind::application:
      t.app = appOf(scene, ref.pid);
      if (t.app == nullptr && !dockRunning(scene, ref.pid))
        t.answer = fail(AXError::cannotComplete);
      break;
    case ElementRef::Kind::element:
      t.element = resolve(scene, ref);
      if (!t.element) {
        t.answer = fail(AXError::invalidUIElement);
        return t;
      }
      t.app = appOf(scene, t.element->pid);
      break;
  }
  if (t.app != nullptr && t.app->answersNothing()) t.answer = timedOut(timeout);
  return t;
}

}  // namespace

AxAnswer answerAttribute(const DesktopState& state, const ElementRef& ref,
                         std::string_view attribute, double timeout) {
  const Scene& scene = state.scene;
  Target t = target(scene, ref, timeout);
  if (t.answer) return std::move(*t.answer);
  switch (ref.kind) {
    case ElementRef::Kind::systemWide:
      return systemWideAttribute(scene, attribute, timeout);
    case ElementRef::Kind::dockList:
      return dockListAttribute(scene, attribute);
    case ElementRef::Kind::application:
      if (t.app == nullptr) return dockAttribute(attribute);
      return applicationAttribute(scene, *t.app, attribute);
    case ElementRef::Kind::element:
      break;
  }
  if (const auto it = t.element->attributes.find(attribute); it != t.element->attributes.end()) {
    return answerForm(scene, *it, timeout);
  }
  return derivedElementAttribute(scene, t.element, attribute);
}

AxAnswer answerAttributeValues(const DesktopState& state, const ElementRef& ref,
                               std::string_view attribute, std::int64_t index,
                               std::int64_t maxCount, double timeout) {
  if (index < 0 || maxCount < 0) return fail(AXError::illegalArgument);
  const auto window = [&](std::size_t size) {
    const auto from = std::min(static_cast<std::size_t>(index), size);
    return std::pair(from, from + std::min(static_cast<std::size_t>(maxCount), size - from));
  };
  // Children are handed out without making a handle for every one of them.
  if (attribute == "AXChildren" && ref.kind == ElementRef::Kind::element) {
    Target t = target(state.scene, ref, timeout);
    if (t.answer) return std::move(*t.answer);
    if (!t.element->attributes.contains(attribute)) {
      const auto& children = t.element->children;
      const auto [from, to] = window(children.size());
      ax::Array slice;
      slice.reserve(to - from);
      for (auto i = from; i < to; ++i) slice.emplace_back(elementRef(children[i]));
      return ok(std::move(slice));
    }
  }
  AxAnswer answer = answerAttribute(state, ref, attribute, timeout);
  if (!answer.read.ok()) return answer;
  const ax::Array* all = answer.read.as<ax::Array>();
  if (all == nullptr) return fail(AXError::illegalArgument);
  const auto [from, to] = window(all->size());
  return ok(ax::Array(all->begin() + static_cast<std::ptrdiff_t>(from),
                      all->begin() + static_cast<std::ptrdiff_t>(to)));
}

AxAnswer answerParameterized(const DesktopState& state, const ElementRef& ref,
                             std::string_view attribute, const Value& parameter, double timeout) {
  const Scene& scene = state.scene;
  Target t = target(scene, ref, timeout);
  if (t.answer) return std::move(*t.answer);
  if (!t.element) return fail(AXError::parameterizedAttributeUnsupported);
  if (const auto it = t.element->attributes.find(attribute); it != t.element->attributes.end()) {
    return answerForm(scene, *it, timeout);
  }
  if (attribute == "AXStringForRange") {
    const auto* range = parameter.get<ax::Range>();
    if (range == nullptr) return fail(AXError::illegalArgument);
    if (!t.element->value) return fail(AXError::parameterizedAttributeUnsupported);
    const auto size = static_cast<std::int64_t>(t.element->value->size());
    if (range->location < 0 || range->length < 0 || range->location > size ||
        range->length > size - range->location) {
      return fail(AXError::illegalArgument);
    }
    return ok(t.element->value->substr(static_cast<std::size_t>(range->location),
                                       static_cast<std::size_t>(range->length)));
  }
  if (attribute == "AXStringForTextMarkerRange") {
    const auto* markers = parameter.get<ax::TextMarkerRange>();
    if (markers == nullptr || !markers->data) return fail(AXError::illegalArgument);
    const auto source = static_cast<const MarkerRange*>(markers->data.get())->element.lock();
    if (!source || !source->markerText) return fail(AXError::illegalArgument);
    return ok(*source->markerText);
  }
  return fail(AXError::parameterizedAttributeUnsupported);
}

AxAnswer answerSettable(const DesktopState& state, const ElementRef& ref,
                        std::string_view attribute, double timeout) {
  Target t = target(state.scene, ref, timeout);
  if (t.answer) return std::move(*t.answer);
  if (!t.element) return ok(false);
  const auto& settable = t.element->settable;
  return ok(std::find(settable.begin(), settable.end(), attribute) != settable.end());
}

namespace {

// The value form a set value is kept as; nullopt for values no form holds.
std::optional<json> formOfValue(const Value& value) {
  if (const auto* text = value.get<std::u16string>()) {
    json units = json::array();
    for (const char16_t unit : *text) units.push_back(static_cast<std::uint16_t>(unit));
    return json{{"utf16", std::move(units)}};
  }
  if (const auto* flag = value.get<bool>()) return json(*flag);
  if (const auto* number = value.get<ax::Number>()) return json(number->value);
  if (const auto* range = value.get<ax::Range>()) {
    return json{{"range", {range->location, range->length}}};
  }
  return std::nullopt;
}

}  // namespace

AxAnswer applySetAttribute(DesktopState& state, const ElementRef& ref, std::string_view attribute,
                           const Value& value, double timeout) {
  Target t = target(state.scene, ref, timeout);
  if (t.answer) return std::move(*t.answer);
  if (ref.kind == ElementRef::Kind::application && t.app != nullptr) {
    // Only applications that build their tree on request know the attribute.
    Application* app = state.scene.app(t.app->pid);
    if (attribute != "AXManualAccessibility" || !app->manualAccessibility) {
      return fail(AXError::attributeUnsupported);
    }
    const auto* on = value.get<bool>();
    if (on == nullptr) return fail(AXError::illegalArgument);
    app->manualAccessibilitySet = *on;
    if (*on) state.manualAccessibilitySets.push_back(app->pid);
    return okNoValue();
  }
  if (!t.element) return fail(AXError::attributeUnsupported);
  const auto& settable = t.element->settable;
  if (std::find(settable.begin(), settable.end(), attribute) == settable.end()) {
    return fail(AXError::attributeUnsupported);
  }
  if (attribute == "AXSelectedText") {
    // Text typed in place of the selection, as the platform documents for a settable one.
    const auto* text = value.get<std::u16string>();
    if (text == nullptr) return fail(AXError::illegalArgument);
    Element& e = *t.element;
    if (!e.value) return fail(AXError::failure);
    switch (e.selectedTextSetting) {
      case SelectedTextSetting::replaceSelection:
        replaceSelection(e, *text);
        break;
      case SelectedTextSetting::ignore:
        break;
      case SelectedTextSetting::appendAtEnd:
        e.value->append(*text);
        break;
    }
    return okNoValue();
  }
  const auto form = formOfValue(value);
  if (!form) return fail(AXError::illegalArgument);
  setElementAttribute(*t.element, std::string(attribute), *form);
  return okNoValue();
}

namespace {

bool contains(const Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The deepest element under the point; later siblings are drawn over earlier ones, so the
// answer is the first element containing it in a post-order walk over reversed children.
std::shared_ptr<Element> deepestAt(const std::shared_ptr<Element>& root, double x, double y) {
  struct Frame {
    std::shared_ptr<Element> element;
    std::size_t visited = 0;  // children entered so far, from the last one
  };
  std::vector<Frame> stack;
  if (!root->hidden.value_or(false)) stack.push_back({root});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const auto& children = top.element->children;
    if (top.visited < children.size()) {
      auto child = children[children.size() - 1 - top.visited++];
      if (!child->hidden.value_or(false)) stack.push_back({std::move(child)});
      continue;
    }
    if (top.element->frame && contains(*top.element->frame, x, y)) return top.element;
    stack.pop_back();
  }
  return nullptr;
}

}  // namespace

AxAnswer answerElementAtPosition(const DesktopState& state, const ElementRef& root, double x,
                                 double y, double timeout) {
  const Scene& scene = state.scene;
  Target t = target(scene, root, timeout);
  if (t.answer) return std::move(*t.answer);
  // Anything but the system-wide element asks within its own application.
  const bool anyApp = root.kind == ElementRef::Kind::systemWide;
  if (scene.dock && contains(*scene.dock, x, y) && (anyApp || root.pid == kDockPid)) {
    return ok(dockListRef());
  }
  std::vector<const Application*> order;
  if (scene.frontmostPid) {
    if (const auto* front = appOf(scene, *scene.frontmostPid)) order.push_back(front);
  }
  for (const auto& app : scene.apps) {
    if (order.empty() || order.front() != &app) order.push_back(&app);
  }
  for (const auto* app : order) {
    if (!anyApp && app->pid != root.pid) continue;
    for (const auto& window : app->windows) {
      if (!window->frame || !contains(*window->frame, x, y)) continue;
      if (app->answersNothing()) return timedOut(timeout);
      if (auto hit = deepestAt(window, x, y)) return ok(elementRef(hit));
    }
  }
  return fail(AXError::noValue);
}

}  // namespace sim
