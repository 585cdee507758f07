#include "protocol/protocol_commands.h"

std::optional<nlohmann::json> ping(const Command&) {
  nlohmann::json data = nlohmann::json::object();
  data["pong"] = true;  // cheaper than the initializer list, on the path a round trip measures
  return data;
}

std::optional<nlohmann::json> checkKeyBinding(const Command&) {
  return nlohmann::json{{"checked", false}, {"available", true}};
}
