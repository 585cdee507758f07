// The commands that need no other component. Main thread.
#pragma once

#include "protocol/command.h"

std::optional<nlohmann::json> ping(const Command& command);
std::optional<nlohmann::json> checkKeyBinding(const Command& command);
