// The command index and dispatch of one command line. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/command.h"

// The flat table of command names; names are compared exactly.
const std::map<std::string, CommandHandler, std::less<>>& commandIndex();

// Whether the command sends accessibility messages to the focused application: while the
// helper's own paste waits to be read, such a command waits for that read or its time-out.
bool messagesFocusedApplication(std::string_view name);

// Parses one line (without its line feed) and runs its command; malformed lines get no reply.
void dispatch(std::string_view line);
