#include "keyboard/key_monitor_commands.h"

#include "keyboard/key_monitor.h"

namespace KeyMonitorCommands {

using nlohmann::json;

std::optional<json> watchKeys(const Command&) {
  return json{{"running", KeyMonitor::shared().start()}};
}

std::optional<json> stopKeys(const Command&) {
  KeyMonitor::shared().stop();
  return json{{"running", false}};
}

std::optional<json> resetKeys(const Command&) {
  KeyMonitor::shared().resetPressedKeys();
  return json::object();
}

std::optional<json> configureKeyMonitor(const Command& command) {
  KeyMonitor::shared().setBindings(command.args.stringArrays("capturedBindings")
                                       .value_or(std::vector<std::vector<std::string>>{}));
  return json::object();
}

std::optional<json> setKeyCaptureMode(const Command& command) {
  const bool enabled = command.args.boolean("enabled").value_or(false);
  auto& monitor = KeyMonitor::shared();
  monitor.withPolicyState([&](KeyMonitor::PolicyState& state) { state.captureMode = enabled; });
  monitor.resetPressedKeys();
  return json{{"enabled", enabled}};
}

std::optional<json> setReturnObservation(const Command& command) {
  const bool enabled = command.args.boolean("enabled").value_or(false);
  KeyMonitor::shared().withPolicyState(
      [&](KeyMonitor::PolicyState& state) { state.observeReturn = enabled; });
  return json{{"observing", enabled}};
}

}  // namespace KeyMonitorCommands
