#include "platform/sim/scene_ops.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/posix/run_loop_testing.h"
#include "platform/sim/ax_observers.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/event_taps.h"
#include "platform/sim/pasteboard_ops.h"
#include "platform/sim/workspace_events.h"

namespace sim {

using nlohmann::json;

json opLoad(Desktop& desktop, const json& request) {
  const auto it = request.find("desktop");
  if (it == request.end()) throw OpError("\"desktop\" is required");
  desktop.load(*it);
  return json::object();
}

json opSet(Desktop& desktop, const json& request) {
  // Validate everything before changing anything.
  std::optional<bool> trusted, secureInput;
  std::optional<Point> pointer;
  std::optional<std::optional<Rect>> dock;
  std::optional<Microphone> microphone;
  std::optional<EventTapSettings> eventTaps;
  std::optional<std::optional<std::int32_t>> secureInputPid;
  std::optional<std::string> keyboardLayout;
  std::optional<bool> tracking;
  std::optional<PasteboardCallbacks> callbacks;
  std::optional<platform::EventFlags> heldFlags;
  if (const auto it = request.find("heldFlags"); it != request.end()) {
    if (!it->is_number_unsigned()) throw OpError("\"heldFlags\" must be modifier flags");
    heldFlags = it->get<platform::EventFlags>();
  }
  if (const auto it = request.find("tracking"); it != request.end()) {
    if (!it->is_boolean()) throw OpError("\"tracking\" must be a boolean");
    tracking = it->get<bool>();
  }
  if (const auto it = request.find("pasteboardCallbacks"); it != request.end()) {
    if (*it == "main-run-loop") {
      callbacks = PasteboardCallbacks::mainRunLoop;
    } else if (*it == "caller-thread") {
      callbacks = PasteboardCallbacks::callerThread;
    } else {
      throw OpError("\"pasteboardCallbacks\" must be \"main-run-loop\" or \"caller-thread\"");
    }
  }
  if (const auto it = request.find("trusted"); it != request.end()) {
    if (!it->is_boolean()) throw OpError("\"trusted\" must be a boolean");
    trusted = it->get<bool>();
  }
  if (const auto it = request.find("secureInput"); it != request.end()) {
    if (!it->is_boolean()) throw OpError("\"secureInput\" must be a boolean");
    secureInput = it->get<bool>();
  }
  if (const auto it = request.find("secureInputPid"); it != request.end()) {
    secureInputPid = secureInputPidFromJson(*it);
  }
  if (const auto it = request.find("keyboardLayout"); it != request.end()) {
    keyboardLayout = keyboardLayoutFromJson(*it);
  }
  if (const auto it = request.find("pointer"); it != request.end()) {
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
      throw OpError("\"pointer\" must be [x, y]");
    }
    pointer = Point{(*it)[0].get<double>(), (*it)[1].get<double>()};
  }
  if (const auto it = request.find("dock"); it != request.end()) {
    dock = it->is_null() ? std::optional<Rect>{} : std::optional<Rect>{rectFromJson(*it)};
  }
  if (const auto it = request.find("microphone"); it != request.end()) {
    if (!it->is_object()) throw OpError("\"microphone\" must be an object");
    microphone = desktop.withState([](DesktopState& s) { return s.scene.microphone; });
    if (const auto status = it->find("status"); status != it->end() && status->is_string()) {
      microphone->status = status->get<std::string>();
    }
    if (const auto answer = it->find("answer"); answer != it->end() && answer->is_string()) {
      microphone->answer = answer->get<std::string>();
    }
  }
  if (const auto it = request.find("eventTaps"); it != request.end()) {
    eventTaps = eventTapSettingsFromJson(
        *it, desktop.withState([](DesktopState& s) { return s.scene.eventTaps; }));
  }
  desktop.withState([&](DesktopState& s) {
    if (eventTaps) s.scene.eventTaps = *eventTaps;
    if (trusted) s.scene.trusted = *trusted;
    if (secureInput) s.scene.secureInput = *secureInput;
    if (secureInputPid) s.scene.secureInputPid = *secureInputPid;
    if (keyboardLayout) s.scene.keyboardLayout = *keyboardLayout;
    if (pointer) s.scene.pointer = *pointer;
    if (dock) s.scene.dock = *dock;
    if (microphone) s.scene.microphone = *microphone;
    if (callbacks) s.pasteboard.callbacks = *callbacks;
    if (heldFlags) s.syntheticInput.heldFlags = *heldFlags;
  });
  if (tracking) posix::RunLoopTesting::setMainTracking(*tracking);
  return json::object();
}

json opActivate(Desktop& desktop, const json& request) {
  const auto it = request.find("pid");
  if (it == request.end() || !it->is_number_integer()) throw OpError("\"pid\" must be an integer");
  const auto pid = it->get<std::int32_t>();
  const auto activated = desktop.withState([&](DesktopState& s) {
    const auto* app = s.scene.app(pid);
    if (!app) throw OpError("no application with pid " + std::to_string(pid));
    const bool changed = s.scene.frontmostPid != pid;
    s.scene.frontmostPid = pid;
    return changed ? std::optional<platform::workspace::RunningApplication>(
                         {app->pid, app->bundleId, app->name})
                   : std::nullopt;
  });
  if (activated) postDidActivateApplication(*activated);
  return json::object();
}

json opFocus(Desktop& desktop, const json& request) {
  const auto it = request.find("element");
  if (it == request.end() || !(it->is_null() || it->is_string())) {
    throw OpError("\"element\" must be an element id or null");
  }
  // Each application keeps its own focused element; the one that owns the element (or, for
  // null, the frontmost one) changes, frontmost or not.
  const auto [before, after] = desktop.withState([&](DesktopState& s) {
    if (it->is_null()) {
      if (!s.scene.frontmostPid)
        return std::pair{std::shared_ptr<Element>(), std::shared_ptr<Element>()};
      const auto previous = s.scene.focusedElement();
      s.scene.app(*s.scene.frontmostPid)->focusedId.clear();
      return std::pair{previous, std::shared_ptr<Element>()};
    }
    const auto& id = it->get_ref<const std::string&>();
    const auto element = s.scene.element(id);
    if (!element) throw OpError("no element \"" + id + "\"");
    auto* owner = s.scene.app(element->pid);
    if (owner == nullptr) throw OpError("no application owns \"" + id + "\"");
    const auto previous = s.scene.focusedElementOf(owner->pid);
    owner->focusedId = id;
    return std::pair{previous, element};
  });
  postFocusNotifications(before, after);
  return json::object();
}

json opState(Desktop& desktop, const json&) {
  return desktop.withState([](DesktopState& s) {
    json receivedKeys = json::object();
    for (const auto& [pid, keys] : s.receivedKeys) receivedKeys[std::to_string(pid)] = keys;
    json focusedValue = nullptr;
    json focusedSelection = nullptr;
    if (const auto focused = s.scene.focusedElement(); focused && focused->value) {
      focusedValue = textToJson(*focused->value);
      if (focused->selection) {
        focusedSelection = {focused->selection->location, focused->selection->length};
      }
    }
    return json{{"openedUrls", s.openedUrls},
                {"receivedKeys", receivedKeys},
                {"focusedValue", focusedValue},
                {"focusedSelection", focusedSelection},
                {"taps", tapsToJson(s)},
                {"frontmost", s.scene.frontmostPid ? json(*s.scene.frontmostPid) : json(nullptr)},
                {"activities", activitiesJson(s)},
                {"axObservers", axObserversToJson(s)},
                {"trustPrompts", s.trustPrompts},
                {"manualAccessibility", s.manualAccessibilitySets},
                {"microphone", s.scene.microphone.status},
                {"microphonePrompts", s.microphonePrompts}};
  });
}

}  // namespace sim

namespace sim {

json opEndSession(Desktop&, const json& request) {
  std::string reason = "the display connection was lost";
  if (const auto it = request.find("reason"); it != request.end()) {
    if (!it->is_string()) throw OpError("\"reason\" must be a string");
    reason = it->get<std::string>();
  }
  // Answered first: the session's end ends the process.
  afterAnswer([reason = std::move(reason)] { endSession(reason); });
  return json::object();
}

json opQuit(Desktop&, const json&) {
  afterAnswer(quitApplication);
  return json::object();
}

}  // namespace sim
