#include "protocol/protocol_commands.h"

std::optional<nlohmann::json> ping(const Command&) { return nlohmann::json{{"pong", true}}; }

std::optional<nlohmann::json> checkKeyBinding(const Command&) {
  return nlohmann::json{{"checked", false}, {"available", true}};
}
