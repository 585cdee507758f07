// The control op "set-attribute": changes what an element's attribute reads give.
// Runs on the control thread (or a test's thread); applied atomically under the desktop lock.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sim {

class Desktop;

struct Element;

nlohmann::json opSetAttribute(Desktop& desktop, const nlohmann::json& request);

// Gives `name` of `element` the checked value form `form`; called holding the desktop state.
void setElementAttribute(Element& element, const std::string& name, const nlohmann::json& form);

}  // namespace sim
