// The "insert-text" command: the gate of checks in front of every insertion method (paste,
// accessibility, typed, or chosen per target), and the reply data of every outcome. Main thread;
// the deferred reply is emitted from the thread that settles the insertion.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "insertion/outcome.h"
#include "insertion/timing.h"
#include "protocol/command.h"

namespace InsertTextCommand {

// Replies at once for a refusal, empty text, and the accessibility and typed insertions (which
// complete on the main thread before it returns); a paste starts and returns nullopt, and its
// completion replies with the command's id. Past the gate, the reply says the "method" used.
std::optional<nlohmann::json> insertText(const Command& command);

// {"inserted", "reason" when failed, "precheckMs"/"readWaitMs" when present, "restored": false
// and "restoreReason" when the earlier clipboard will not come back}.
nlohmann::json replyData(const TextInjector::Outcome& outcome, const TextInjector::Timing& timing);

}  // namespace InsertTextCommand
