// The control op "set-attribute": changes what an element's attribute reads give.
// Runs on the control thread (or a test's thread); applied atomically under the desktop lock.
#pragma once

#include <nlohmann/json.hpp>

namespace sim {

class Desktop;

nlohmann::json opSetAttribute(Desktop& desktop, const nlohmann::json& request);

}  // namespace sim
