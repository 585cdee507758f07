#include "platform/sim/attribute_ops.h"

#include <stdexcept>
#include <string>

#include "platform/sim/control_channel.h"
#include "platform/sim/desktop.h"
#include "platform/sim/element_ref.h"

namespace sim {

using nlohmann::json;

namespace {

const std::string& requiredString(const json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) {
    throw OpError(std::string("\"") + key + "\" must be a string");
  }
  return it->get_ref<const std::string&>();
}

bool isTextForm(const json& form) {
  return form.is_string() || (form.is_object() && form.contains("utf16"));
}

}  // namespace

json opSetAttribute(Desktop& desktop, const json& request) {
  const std::string& id = requiredString(request, "element");
  const std::string& name = requiredString(request, "name");
  const auto value = request.find("value");
  if (value == request.end()) throw OpError("\"value\" is required");
  desktop.withState([&](DesktopState& state) {
    const auto element = state.scene.element(id);
    if (!element) throw OpError("no element \"" + id + "\"");
    try {
      checkValueForm(state.scene, *value);
    } catch (const std::invalid_argument& error) {
      throw OpError(error.what());
    }
    setElementAttribute(*element, name, *value);
  });
  return json::object();
}

void setElementAttribute(Element& element, const std::string& name, const json& form) {
  // The value and the selection feed the attributes derived from them, so a text or a range
  // changes the model itself rather than hiding it behind an override.
  if (name == "AXValue" && isTextForm(form)) {
    element.value = textFromJson(form);
    element.attributes.erase(name);
  } else if (name == "AXSelectedTextRange" && form.is_object() && form.contains("range")) {
    const auto& range = form["range"];
    element.selection = TextRange{range[0].get<std::int64_t>(), range[1].get<std::int64_t>()};
    element.attributes.erase(name);
  } else {
    element.attributes[name] = form;
  }
}

}  // namespace sim
