// The commands of the keyboard monitor, served on the main thread by the dispatcher.
#pragma once

#include "protocol/command.h"

namespace KeyMonitorCommands {

std::optional<nlohmann::json> watchKeys(const Command& command);
std::optional<nlohmann::json> stopKeys(const Command& command);
std::optional<nlohmann::json> resetKeys(const Command& command);
std::optional<nlohmann::json> configureKeyMonitor(const Command& command);
std::optional<nlohmann::json> setKeyCaptureMode(const Command& command);
std::optional<nlohmann::json> setReturnObservation(const Command& command);

}  // namespace KeyMonitorCommands
