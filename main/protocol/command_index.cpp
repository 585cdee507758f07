#include <algorithm>
#include <array>

#include "focus/focus_context.h"
#include "geometry/system_bar.h"
#include "geometry/window_anchor.h"
#include "keyboard/key_monitor_commands.h"
#include "protocol/dispatcher.h"
#include "protocol/insert_text_command.h"
#include "protocol/permission_commands.h"
#include "protocol/protocol_commands.h"
#include "readers/dictation_context_reader.h"
#include "readers/field_reader.h"
#include "readers/selection_reader.h"

const std::map<std::string, CommandHandler, std::less<>>& commandIndex() {
  static const std::map<std::string, CommandHandler, std::less<>> index = {
      {"ping", ping},
      {"check-key-binding", checkKeyBinding},
      {"context", FocusContextCommands::context},
      {"selection", SelectionReaderCommands::selection},
      {"dictation-context", DictationContextReaderCommands::dictationContext},
      {"field-context", FieldReaderCommands::fieldContext},
      {"watch-keys", KeyMonitorCommands::watchKeys},
      {"stop-keys", KeyMonitorCommands::stopKeys},
      {"reset-keys", KeyMonitorCommands::resetKeys},
      {"configure-key-monitor", KeyMonitorCommands::configureKeyMonitor},
      {"set-key-capture-mode", KeyMonitorCommands::setKeyCaptureMode},
      {"set-return-observation", KeyMonitorCommands::setReturnObservation},
      {"watch-system-bar", SystemBarCommands::watchSystemBar},
      {"anchor-bounds", WindowAnchorCommands::anchorBounds},
      {"insert-text", InsertTextCommand::insertText},
      {"permissions", PermissionCommands::permissions},
      {"request-accessibility", PermissionCommands::requestAccessibility},
      {"request-microphone", PermissionCommands::requestMicrophone},
      {"open-privacy-settings", PermissionCommands::openPrivacySettings},
  };
  return index;
}

bool messagesFocusedApplication(std::string_view name) {
  static constexpr std::array<std::string_view, 5> names = {
      "context", "selection", "dictation-context", "field-context", "insert-text"};
  return std::find(names.begin(), names.end(), name) != names.end();
}
