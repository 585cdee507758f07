#include "protocol/dispatcher.h"

#include "protocol/helper_protocol.h"

void dispatch(std::string_view line) {
  const auto parsed = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return;
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return;
  const auto& name = cmd->get_ref<const std::string&>();

  Command command{Arguments(parsed).string("id").value_or(""), Arguments(parsed)};
  const auto& index = commandIndex();
  const auto entry = index.find(name);
  if (entry == index.end()) {
    HelperProtocol::emitFailure(command.id, "unknown_command:" + name);
    return;
  }
  if (auto data = entry->second(command)) HelperProtocol::emitResult(command.id, std::move(*data));
}
