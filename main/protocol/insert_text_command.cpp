#include "protocol/insert_text_command.h"

#include <string>

#include "focus/focus_context.h"
#include "insertion/text_injector.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "protocol/helper_protocol.h"
#include "readers/selection_reader.h"

namespace InsertTextCommand {

using nlohmann::json;
using TextInjector::Outcome;
using TextInjector::Timing;

namespace {

json refused(const char* reason) { return {{"inserted", false}, {"reason", reason}}; }

// The selection must be a readable caret with nothing selected, on the same target as before.
bool emptySelectionHolds(const std::optional<std::string>& expectedTargetId) {
  const json selection = SelectionReader::snapshot();
  const auto reason = selection.find("reason");
  if (reason == selection.end() || *reason != "empty") return false;
  if (selection.contains("selectedText")) return false;
  return FocusContext::focusedTargetIdentity() == expectedTargetId;
}

}  // namespace

json replyData(const Outcome& outcome, const Timing& timing) {
  json data = timing.wireFields();
  data["inserted"] = outcome.isInserted();
  if (const auto& reason = outcome.failureReason()) data["reason"] = *reason;
  if (const auto& reason = outcome.notRestoredReason()) {
    data["restored"] = false;
    data["restoreReason"] = *reason;
  }
  return data;
}

std::optional<json> insertText(const Command& command) {
  const std::string text = command.args.string("text").value_or("");
  const auto expectedTargetId = command.args.string("expectedTargetId");

  if (!platform::ax::isProcessTrusted()) return refused("accessibility_denied");
  if (expectedTargetId && FocusContext::focusedTargetIdentity() != expectedTargetId) {
    return refused("target_changed");
  }
  if (command.args.boolean("requireEmptySelection") == true &&
      !emptySelectionHolds(expectedTargetId)) {
    return refused("target_changed");
  }
  if (!platform::ax::isProcessTrusted()) {
    return replyData(Outcome::failed("injection_failed"), Timing{});
  }
  if (text.empty()) return replyData(Outcome::inserted(), Timing{});

  // The precheck time covers only the focused-element lookup and the secure-field test.
  const double precheckStart = platform::Clock::uptime();
  if (const auto focused = FocusContext::focusedElement();
      focused && FocusContext::isSecure(*focused)) {
    return replyData(Outcome::failed("injection_failed"),
                     Timing{TextInjector::elapsedMs(precheckStart), std::nullopt});
  }
  TextInjector::insertViaPasteboard(text, TextInjector::elapsedMs(precheckStart),
                                    [id = command.id](Outcome outcome, Timing timing) {
                                      HelperProtocol::emitResult(id, replyData(outcome, timing));
                                    });
  return std::nullopt;
}

}  // namespace InsertTextCommand
