// Control ops over the described scene: "load", "set", "activate", "focus", "state", and
// "end-session", the display going away under the helper.
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class Desktop;

nlohmann::json opLoad(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opSet(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opActivate(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opFocus(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opState(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opEndSession(Desktop& desktop, const nlohmann::json& request);

// Ends the session: Application::sessionFailure() gives `reason` and the main run loop stops.
// The first reason stays. Any thread.
void endSession(std::string reason);

}  // namespace sim
