#include "protocol/insert_text_command.h"

#include <string>

#include "focus/focus_context.h"
#include "insertion/accessibility_insertion.h"
#include "insertion/automatic_method.h"
#include "insertion/insertion_method.h"
#include "insertion/text_injector.h"
#include "insertion/typed_insertion.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "protocol/helper_protocol.h"
#include "readers/selection_reader.h"

namespace InsertTextCommand {

using InsertionMethod::Method;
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

  // The precheck time covers only the focused-element lookup, the secure-field test and, for
  // "auto", the look at what the element offers.
  const double precheckStart = platform::Clock::uptime();
  const auto focused = FocusContext::focusedElement();
  if (focused && FocusContext::isSecure(*focused)) {
    return replyData(Outcome::failed("injection_failed"),
                     Timing{TextInjector::elapsedMs(precheckStart), std::nullopt});
  }
  const std::u16string units = platform::utf16FromUtf8(text);
  Method method = InsertionMethod::fromArgument(command.args.string("method"));
  if (method == Method::automatic) {
    method = AutomaticMethod::choose(AutomaticMethod::examine(focused), units.size());
  }
  const auto withMethod = [method](json data) {
    data["method"] = InsertionMethod::wireName(method);
    return data;
  };

  switch (method) {
    case Method::accessibility: {
      const Timing timing{TextInjector::elapsedMs(precheckStart), std::nullopt};
      if (!focused) {
        return withMethod(replyData(Outcome::failed(AccessibilityInsertion::kNotEditable), timing));
      }
      const auto result = AccessibilityInsertion::insert(*focused, units);
      json data = withMethod(replyData(result.outcome, timing));
      if (result.caret) data["caret"] = *result.caret;
      return data;
    }
    case Method::type: {
      const Timing timing{TextInjector::elapsedMs(precheckStart), std::nullopt};
      return withMethod(replyData(TypedInsertion::type(units), timing));
    }
    case Method::paste:
    case Method::automatic:
      break;
  }
  TextInjector::insertViaPasteboard(text, TextInjector::elapsedMs(precheckStart),
                                    [id = command.id, withMethod](Outcome outcome, Timing timing) {
                                      HelperProtocol::emitResult(
                                          id, withMethod(replyData(outcome, timing)));
                                    });
  return std::nullopt;
}

}  // namespace InsertTextCommand
