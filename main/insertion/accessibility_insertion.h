// Insertion through the focused element's accessibility interface: the text replaces the
// selection, or goes in at the caret, by setting "AXSelectedText", and a read-back checks that
// it arrived there. The clipboard is not touched. Main thread (the set blocks like a read, for
// at most the element's messaging time-out, which the caller has given it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "insertion/outcome.h"
#include "platform/accessibility.h"

namespace AccessibilityInsertion {

// The refusal when the element has no settable "AXSelectedText", no readable selection, or
// refuses the set.
inline constexpr const char* kNotEditable = "not_editable_by_accessibility";
// The set was accepted but the read-back does not find the text where it should be: nothing
// arrived, it went elsewhere, or the selection was not replaced.
inline constexpr const char* kTextNotFound = "inserted_text_not_found";
// The set was accepted and the text may be there, but the element gives no way to read it.
inline constexpr const char* kUnconfirmed = "inserted_text_unconfirmed";

// Units compared at each end of the inserted range; a longer text's middle is not read back.
inline constexpr std::int64_t kReadBackWindow = 256;

// Whether the element says it takes a set of "AXSelectedText" and tells where its selection is.
bool offersEditableText(const platform::ax::Element& element);

struct Result {
  TextInjector::Outcome outcome;
  std::optional<std::int64_t> caret;  // the caret's place after the insertion, when read
};

// `text` must not be empty.
Result insert(const platform::ax::Element& element, std::u16string_view text);

}  // namespace AccessibilityInsertion
