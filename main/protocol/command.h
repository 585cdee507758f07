// One parsed command and the type of its handler: the protocol's types every component uses,
// knowing no component itself. Main thread only.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "protocol/arguments.h"

struct Command {
  std::string id;  // "" when absent or not a string
  Arguments args;
};

// Returns the reply data, or nullopt for a command that replies later from a callback
// holding `command.id`.
using CommandHandler = std::function<std::optional<nlohmann::json>(const Command& command)>;
