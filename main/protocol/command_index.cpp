#include "geometry/system_bar.h"
#include "geometry/window_anchor.h"
#include "protocol/dispatcher.h"
#include "protocol/protocol_commands.h"

const std::map<std::string, CommandHandler, std::less<>>& commandIndex() {
  static const std::map<std::string, CommandHandler, std::less<>> index = {
      {"ping", ping},
      {"check-key-binding", checkKeyBinding},
      {"watch-system-bar", SystemBarCommands::watchSystemBar},
      {"anchor-bounds", WindowAnchorCommands::anchorBounds},
  };
  return index;
}
