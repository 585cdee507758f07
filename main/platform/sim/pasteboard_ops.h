// Control ops over the pasteboard and synthetic input: "copy", "paste", "pasteboard", "faults".
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class Desktop;
struct DesktopState;

nlohmann::json opCopy(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opPaste(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opPasteboard(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opFaults(Desktop& desktop, const nlohmann::json& request);

// The "activities" of the "state" answer: [{"reason", "options"}] still held.
nlohmann::json activitiesJson(const DesktopState& state);

}  // namespace sim
