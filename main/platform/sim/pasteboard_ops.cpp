#include "platform/sim/pasteboard_ops.h"

#include <string>

#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/simulated_paste.h"

namespace sim {

using nlohmann::json;

namespace {
constexpr const char* transientType = "org.nspasteboard.TransientType";
}

// Another application copies: it becomes the owner and the helper's provider is told at once.
json opCopy(Desktop& desktop, const json& request) {
  const auto it = request.find("items");
  if (it == request.end()) throw OpError("\"items\" is required");
  ItemRefs items;
  try {
    items = pasteboardItemsFromJson(*it);
  } catch (const std::invalid_argument& error) {
    throw OpError(error.what());
  }
  Providers finished;
  const auto count = desktop.withState([&](DesktopState& s) {
    finished = replacePasteboardItems(s.pasteboard, std::move(items));
    return s.pasteboard.changeCount;
  });
  notifyProvidersFinished(std::move(finished));
  drainPasteboardCallbacks();
  return {{"changeCount", count}};
}

json opPaste(Desktop&, const json&) {
  const auto text = pasteNow();
  return {{"text", text ? json(*text) : json(nullptr)}};
}

json opPasteboard(Desktop& desktop, const json&) {
  return desktop.withState([](DesktopState& s) {
    bool lazy = false, transient = false;
    for (const auto& item : s.pasteboard.items) {
      for (const auto& entry : item->entries) {
        lazy = lazy || entry.provider != nullptr;
        transient = transient || entry.type == transientType;
      }
    }
    return json{{"changeCount", s.pasteboard.changeCount},
                {"items", pasteboardItemsToJson(s.pasteboard.items)},
                {"lazy", lazy},
                {"transient", transient}};
  });
}

// Makes platform calls of the insertion fail: any of the booleans "registerProvider",
// "writeObjects" (the next write only), "freezeChangeCount", "eventSource", "keyDown", "keyUp".
// "load" clears them.
json opFaults(Desktop& desktop, const json& request) {
  const auto flag = [&](const char* key) -> std::optional<bool> {
    const auto it = request.find(key);
    if (it == request.end()) return std::nullopt;
    if (!it->is_boolean()) throw OpError(std::string("\"") + key + "\" must be a boolean");
    return it->get<bool>();
  };
  const auto registerProvider = flag("registerProvider"), writeObjects = flag("writeObjects"),
             freeze = flag("freezeChangeCount"), eventSource = flag("eventSource"),
             keyDown = flag("keyDown"), keyUp = flag("keyUp");
  desktop.withState([&](DesktopState& s) {
    auto& pasteboard = s.pasteboard.faults;
    auto& input = s.syntheticInput.faults;
    pasteboard.refuseProvider = registerProvider.value_or(pasteboard.refuseProvider);
    pasteboard.refuseWrite = writeObjects.value_or(pasteboard.refuseWrite);
    pasteboard.freezeChangeCount = freeze.value_or(pasteboard.freezeChangeCount);
    input.refuseEventSource = eventSource.value_or(input.refuseEventSource);
    input.refuseKeyDown = keyDown.value_or(input.refuseKeyDown);
    input.refuseKeyUp = keyUp.value_or(input.refuseKeyUp);
  });
  return json::object();
}

json activitiesJson(const DesktopState& state) {
  json held = json::array();
  for (const auto& [id, record] : state.activities.held) {
    held.push_back({{"reason", record.reason}, {"options", record.options}});
  }
  return held;
}

}  // namespace sim
