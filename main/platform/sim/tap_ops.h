// Control ops of the simulated keyboard, mouse and taps: "key", "click", "disable-taps" and
// "invalidate-taps".
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class Desktop;

nlohmann::json opKey(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opClick(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opDisableTaps(Desktop& desktop, const nlohmann::json& request);
nlohmann::json opInvalidateTaps(Desktop& desktop, const nlohmann::json& request);

}  // namespace sim
