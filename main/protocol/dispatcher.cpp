#include "protocol/dispatcher.h"

#include <memory>

#include "insertion/paste_hold.h"
#include "protocol/helper_protocol.h"

void dispatch(std::string_view line) {
  auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return;
  const auto& name = cmd->get_ref<const std::string&>();

  const auto& index = commandIndex();
  const auto entry = index.find(name);
  if (entry == index.end()) {
    HelperProtocol::emitFailure(Arguments(parsed).string("id").value_or(""),
                                "unknown_command:" + name);
    return;
  }
  const auto run = [&handler = entry->second](const nlohmann::json& object) {
    const Command command{Arguments(object).string("id").value_or(""), Arguments(object)};
    if (auto data = handler(command)) HelperProtocol::emitResult(command.id, std::move(*data));
  };
  if (!messagesFocusedApplication(name)) {
    run(parsed);
    return;
  }
  // Held work outlives this line, so it owns the parsed command its arguments refer to.
  PasteHold::whenTargetAnswers(
      [run, object = std::make_shared<const nlohmann::json>(std::move(parsed))] { run(*object); });
}
