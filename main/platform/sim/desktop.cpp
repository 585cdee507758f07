#include "platform/sim/desktop.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "platform/posix/run_loop_testing.h"
#include "platform/sim/element_ref.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/keyboard_layouts.h"
#include "platform/sim/workspace_events.h"
#include "platform/text.h"

namespace sim {

using nlohmann::json;

namespace {

std::string stringOr(const json& object, const char* key, std::string fallback = {}) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_string())
    throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
  return it->get<std::string>();
}

std::optional<bool> optionalBool(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (!it->is_boolean())
    throw std::invalid_argument(std::string("\"") + key + "\" must be a boolean");
  return it->get<bool>();
}

TextRange rangeFromJson(const json& value, const char* key) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() ||
      !value[1].is_number_integer()) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be [location, length]");
  }
  return {value[0].get<std::int64_t>(), value[1].get<std::int64_t>()};
}

std::shared_ptr<Element> parseElement(const json& desc, std::int32_t pid,
                                      const std::shared_ptr<Element>& parent, int depth) {
  if (!desc.is_object()) throw std::invalid_argument("an element must be an object");
  if (depth > 200) throw std::invalid_argument("element tree too deep");  // parsing recurses
  auto element = std::make_shared<Element>();
  element->pid = pid;
  element->parent = parent;
  element->id = stringOr(desc, "id");
  element->role = stringOr(desc, "role");
  element->subrole = stringOr(desc, "subrole");
  element->title = stringOr(desc, "title");
  element->url = stringOr(desc, "url");
  if (desc.contains("value")) element->value = textFromJson(desc["value"]);
  if (desc.contains("selection"))
    element->selection = rangeFromJson(desc["selection"], "selection");
  if (desc.contains("frame")) element->frame = rectFromJson(desc["frame"]);
  if (desc.contains("visibleRange")) {
    element->visibleRange = rangeFromJson(desc["visibleRange"], "visibleRange");
  }
  if (desc.contains("markerText")) element->markerText = textFromJson(desc["markerText"]);
  if (const auto it = desc.find("menuCmd"); it != desc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"menuCmd\" must be an object");
    MenuCommand command;
    if (it->contains("char")) command.character = textFromJson((*it)["char"]);
    if (const auto m = it->find("modifiers"); m != it->end()) {
      if (!m->is_number_integer()) throw std::invalid_argument("\"modifiers\" must be an integer");
      command.modifiers = m->get<std::int64_t>();
    }
    command.enabled = optionalBool(*it, "enabled").value_or(true);
    element->menuCommand = command;
  }
  element->enabled = optionalBool(desc, "enabled");
  element->hidden = optionalBool(desc, "hidden");
  if (const auto it = desc.find("hash"); it != desc.end()) {
    if (!it->is_number_integer()) throw std::invalid_argument("\"hash\" must be an integer");
    element->hash = it->get<std::uint64_t>();
  }
  if (const auto it = desc.find("settable"); it != desc.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"settable\" must be an array");
    for (const auto& name : *it) {
      if (!name.is_string()) throw std::invalid_argument("\"settable\" holds attribute names");
      element->settable.push_back(name.get<std::string>());
    }
  }
  if (const auto it = desc.find("selectedTextSetting"); it != desc.end()) {
    if (*it == "replace") {
      element->selectedTextSetting = SelectedTextSetting::replaceSelection;
    } else if (*it == "ignore") {
      element->selectedTextSetting = SelectedTextSetting::ignore;
    } else if (*it == "append") {
      element->selectedTextSetting = SelectedTextSetting::appendAtEnd;
    } else {
      throw std::invalid_argument(
          "\"selectedTextSetting\" must be \"replace\", \"ignore\" or \"append\"");
    }
  }
  if (const auto it = desc.find("attributes"); it != desc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"attributes\" must be an object");
    element->attributes = *it;
  }
  if (const auto it = desc.find("layer"); it != desc.end() && it->is_number()) {
    element->layer = it->get<double>();
  }
  if (const auto it = desc.find("alpha"); it != desc.end() && it->is_number()) {
    element->alpha = it->get<double>();
  }
  if (const auto it = desc.find("children"); it != desc.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"children\" must be an array");
    for (const auto& child : *it) {
      element->children.push_back(parseElement(child, pid, element, depth + 1));
    }
  }
  return element;
}

Application parseApplication(const json& desc) {
  if (!desc.is_object()) throw std::invalid_argument("an application must be an object");
  Application app;
  const auto pid = desc.find("pid");
  if (pid == desc.end() || !pid->is_number_integer()) {
    throw std::invalid_argument("an application needs an integer \"pid\"");
  }
  app.pid = pid->get<std::int32_t>();
  app.bundleId = stringOr(desc, "bundleId");
  app.name = stringOr(desc, "name");
  app.hung = optionalBool(desc, "hung").value_or(false);
  app.manualAccessibility = optionalBool(desc, "manualAccessibility").value_or(false);
  if (const auto it = desc.find("paste"); it != desc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"paste\" must be an object");
    const std::string mode = stringOr(*it, "mode", "insert");
    if (mode != "insert" && mode != "ignore") {
      throw std::invalid_argument("\"paste\" mode must be \"insert\" or \"ignore\"");
    }
    app.paste.mode = mode == "insert" ? PasteBehaviour::Mode::insert : PasteBehaviour::Mode::ignore;
    if (const auto delay = it->find("delayMs"); delay != it->end() && delay->is_number()) {
      app.paste.delayMs = delay->get<double>();
    }
  }
  if (const auto it = desc.find("menuBar"); it != desc.end()) {
    app.menuBar = parseElement(*it, app.pid, nullptr, 0);
  }
  if (const auto it = desc.find("windows"); it != desc.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"windows\" must be an array");
    for (const auto& window : *it) app.windows.push_back(parseElement(window, app.pid, nullptr, 0));
  }
  return app;
}

void indexTree(std::map<std::string, std::weak_ptr<Element>>& index,
               const std::shared_ptr<Element>& root) {
  if (!root) return;
  if (!root->id.empty()) index[root->id] = root;
  for (const auto& child : root->children) indexTree(index, child);
}

Point pointFromJson(const json& value) {
  if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
    throw std::invalid_argument("a point must be [x, y]");
  }
  return {value[0].get<double>(), value[1].get<double>()};
}

}  // namespace

std::u16string textFromJson(const json& value) {
  if (value.is_string()) return platform::utf16FromUtf8(value.get_ref<const std::string&>());
  if (value.is_object() && value.contains("utf16") && value["utf16"].is_array()) {
    std::u16string text;
    for (const auto& unit : value["utf16"]) {
      if (!unit.is_number_integer() || unit.get<std::int64_t>() < 0 ||
          unit.get<std::int64_t>() > 0xFFFF) {
        throw std::invalid_argument("\"utf16\" holds code units 0..65535");
      }
      text += static_cast<char16_t>(unit.get<std::int64_t>());
    }
    return text;
  }
  throw std::invalid_argument("a text must be a string or {\"utf16\": [...]}");
}

void replaceSelection(Element& element, std::u16string_view text) {
  auto& value = *element.value;
  const auto size = static_cast<std::int64_t>(value.size());
  const TextRange selection = element.selection.value_or(TextRange{size, 0});
  const auto start = std::clamp<std::int64_t>(selection.location, 0, size);
  const auto end = std::clamp<std::int64_t>(selection.location + selection.length, start, size);
  value.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text);
  element.selection = TextRange{start + static_cast<std::int64_t>(text.size()), 0};
}

json textToJson(const std::u16string& text) { return platform::utf8FromUtf16(text); }

std::optional<std::int32_t> secureInputPidFromJson(const json& value) {
  if (value.is_null()) return std::nullopt;
  const bool isPid = value.is_number_unsigned() && value.get<std::uint64_t>() > 0 &&
                     value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!isPid) throw std::invalid_argument("\"secureInputPid\" must be a pid or null");
  return value.get<std::int32_t>();
}

std::string keyboardLayoutFromJson(const json& value) {
  if (!value.is_string() || !isKnownKeyboardLayout(value.get_ref<const std::string&>())) {
    throw std::invalid_argument(
        "\"keyboardLayout\" must be \"us\", \"dvorak\" or \"dvorak-qwerty-command\"");
  }
  return value.get<std::string>();
}

Rect rectFromJson(const json& value) {
  if (!value.is_array() || value.size() != 4)
    throw std::invalid_argument("a rectangle must be [x, y, w, h]");
  for (const auto& n : value) {
    if (!n.is_number()) throw std::invalid_argument("a rectangle must be [x, y, w, h]");
  }
  return {value[0].get<double>(), value[1].get<double>(), value[2].get<double>(),
          value[3].get<double>()};
}

Application* Scene::app(std::int32_t pid) {
  for (auto& candidate : apps) {
    if (candidate.pid == pid) return &candidate;
  }
  return nullptr;
}

std::shared_ptr<Element> Scene::element(const std::string& id) const {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : it->second.lock();
}

const Application* Scene::app(std::int32_t pid) const {
  for (const auto& candidate : apps) {
    if (candidate.pid == pid) return &candidate;
  }
  return nullptr;
}

std::shared_ptr<Element> Scene::focusedElement() const {
  return frontmostPid ? focusedElementOf(*frontmostPid) : nullptr;
}

std::shared_ptr<Element> Scene::focusedElementOf(std::int32_t pid) const {
  const auto* owner = app(pid);
  return owner == nullptr || owner->focusedId.empty() ? nullptr : element(owner->focusedId);
}

Desktop& Desktop::shared() {
  static Desktop desktop;
  return desktop;
}

void Desktop::load(const json& desc) {
  if (!desc.is_object()) throw std::invalid_argument("\"desktop\" must be an object");
  Scene next;  // parse fully before replacing, so a bad description changes nothing
  next.trusted = optionalBool(desc, "trusted").value_or(true);
  next.secureInput = optionalBool(desc, "secureInput").value_or(false);
  if (const auto it = desc.find("secureInputPid"); it != desc.end()) {
    next.secureInputPid = secureInputPidFromJson(*it);
  }
  if (const auto it = desc.find("keyboardLayout"); it != desc.end()) {
    next.keyboardLayout = keyboardLayoutFromJson(*it);
  }
  if (const auto it = desc.find("microphone"); it != desc.end()) {
    if (!it->is_object()) throw std::invalid_argument("\"microphone\" must be an object");
    next.microphone.status = stringOr(*it, "status", next.microphone.status);
    next.microphone.answer = stringOr(*it, "answer", next.microphone.answer);
  }
  if (desc.contains("pointer")) next.pointer = pointFromJson(desc["pointer"]);
  if (const auto it = desc.find("dock"); it != desc.end() && !it->is_null()) {
    next.dock = rectFromJson(*it);
  }
  if (const auto it = desc.find("pasteboard"); it != desc.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"pasteboard\" must be an array of items");
    next.pasteboard = *it;
  }
  if (const auto it = desc.find("apps"); it != desc.end()) {
    if (!it->is_array()) throw std::invalid_argument("\"apps\" must be an array");
    for (const auto& app : *it) {
      next.apps.push_back(parseApplication(app));
      if (app.value("frontmost", false) && !next.frontmostPid)
        next.frontmostPid = next.apps.back().pid;
    }
  }
  for (const auto& app : next.apps) {
    indexTree(next.index, app.menuBar);
    for (const auto& window : app.windows) indexTree(next.index, window);
  }
  checkAttributeForms(next);
  if (const auto it = desc.find("focused"); it != desc.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("\"focused\" must be an element id");
    const auto focused = next.element(it->get<std::string>());
    if (!focused) throw std::invalid_argument("\"focused\" names no element");
    next.app(focused->pid)->focusedId = focused->id;
  }
  if (const auto it = desc.find("eventTaps"); it != desc.end()) {
    next.eventTaps = eventTapSettingsFromJson(*it, next.eventTaps);
  }
  if (const auto it = desc.find("windowList"); it != desc.end()) {
    // Kept as given, whatever its form: an unavailable or malformed list is a case to test.
    next.windowList = *it;
  }
  auto pasteboardItems = pasteboardItemsFromJson(next.pasteboard);
  std::optional<platform::workspace::RunningApplication> activated;
  if (next.frontmostPid) {
    const auto* front = next.app(*next.frontmostPid);
    activated = platform::workspace::RunningApplication{front->pid, front->bundleId, front->name};
  }
  Providers finished;
  {
    const std::lock_guard lock(mutex_);
    // A new frontmost application is an application switch, and says so.
    if (state_.scene.frontmostPid == next.frontmostPid) activated.reset();
    state_.scene = std::move(next);
    state_.pasteboard.faults = {};
    state_.syntheticInput.faults = {};
    state_.syntheticInput.heldFlags = 0;
    finished = replacePasteboardItems(state_.pasteboard, std::move(pasteboardItems));
  }
  notifyProvidersFinished(std::move(finished));
  posix::RunLoopTesting::setMainTracking(false);  // a new desktop has no menu open
  if (activated) postDidActivateApplication(*activated);
}

Desktop::~Desktop() {
  // A provider may end an activity as it goes, which takes the lock again.
  PasteboardModel pasteboard;
  {
    const std::lock_guard lock(mutex_);
    pasteboard = std::move(state_.pasteboard);
  }
}

}  // namespace sim
