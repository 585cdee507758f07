// The "insert-text" command: the gate of checks in front of the pasteboard insertion, and the
// reply data of every outcome. Main thread; the deferred reply is emitted from the thread that
// settles the insertion.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "insertion/outcome.h"
#include "insertion/timing.h"
#include "protocol/command.h"

namespace InsertTextCommand {

// Replies at once for a refusal or empty text; otherwise starts the insertion and returns
// nullopt, and the insertion's completion replies with the command's id.
std::optional<nlohmann::json> insertText(const Command& command);

// {"inserted", "reason" when failed, "precheckMs"/"readWaitMs" when present, "restored": false
// and "restoreReason" when the earlier clipboard will not come back}.
nlohmann::json replyData(const TextInjector::Outcome& outcome, const TextInjector::Timing& timing);

}  // namespace InsertTextCommand
