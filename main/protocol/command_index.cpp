#include "focus/focus_context.h"
#include "protocol/dispatcher.h"
#include "protocol/insert_text_command.h"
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
      {"insert-text", InsertTextCommand::insertText},
  };
  return index;
}
