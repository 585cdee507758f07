// Control ops over the described scene: "load", "set", "activate", "focus", "state".
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class Desktop;

nlohmann::json opLoad(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opSet(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opActivate(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opFocus(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opState(Desktop& desktop, const nlohmann::json& request);

}  // namespace sim
