// Control ops over the described scene: "load", "set", "activate", "focus", "state";
// "end-session", the display going away under the helper; "quit", the system's quit event.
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
nlohmann::json opQuit(Desktop& desktop, const nlohmann::json& request);

// The system's quit event: on the main run loop, the application's termination handler runs and
// the process ends with its status; without a handler the main run loop stops. Any thread.
void quitApplication();
// Ends the session: Application::sessionFailure() gives `reason`, then it ends as on a quit. The
// first reason stays. Any thread.
void endSession(std::string reason);

}  // namespace sim
