#include "keyboard/key_monitor_commands.h"
#include "protocol/dispatcher.h"
#include "protocol/protocol_commands.h"

const std::map<std::string, CommandHandler, std::less<>>& commandIndex() {
  static const std::map<std::string, CommandHandler, std::less<>> index = {
      {"ping", ping},
      {"check-key-binding", checkKeyBinding},
      {"watch-keys", KeyMonitorCommands::watchKeys},
      {"stop-keys", KeyMonitorCommands::stopKeys},
      {"reset-keys", KeyMonitorCommands::resetKeys},
      {"configure-key-monitor", KeyMonitorCommands::configureKeyMonitor},
      {"set-key-capture-mode", KeyMonitorCommands::setKeyCaptureMode},
      {"set-return-observation", KeyMonitorCommands::setReturnObservation},
  };
  return index;
}
