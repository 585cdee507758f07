#include "protocol/dispatcher.h"
#include "protocol/protocol_commands.h"

const std::map<std::string, CommandHandler, std::less<>>& commandIndex() {
  static const std::map<std::string, CommandHandler, std::less<>> index = {
      {"ping", ping},
      {"check-key-binding", checkKeyBinding},
  };
  return index;
}
