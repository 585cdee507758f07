// A text field's text over the accessibility bus, converted to the seam's UTF-16 offsets. Only
// what each answer needs is read. The caller has read the role first: a password field's text
// is never asked for. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_bus.h"
#include "platform/atspi/dbus_call.h"
#include "platform/atspi/text_units.h"

namespace atspi {

// A text field's whole text and how its toolkit counts offsets into it.
struct Text {
  std::u16string text;
  TextUnits units;
  std::int64_t toToolkit(std::int64_t offset) const { return toolkitOffset(text, offset, units); }
};

std::variant<Text, platform::ax::AXError> textOf(const dbus::ObjectRef& object, Deadline deadline);

// "AXValue", "AXNumberOfCharacters", "AXSelectedTextRange", "AXSelectedText" and
// "AXVisibleCharacterRange".
platform::ax::Read textRead(const dbus::ObjectRef& object, std::string_view attribute,
                            Deadline deadline);

// Whether the object implements EditableText (GetInterfaces).
std::optional<bool> isEditableText(const dbus::ObjectRef& object, Deadline deadline);

// Replaces the selection with `text`, or inserts it at the caret: DeleteText of the selection,
// then InsertText where it began, and the caret put after the text where the toolkit leaves it
// elsewhere. The caller has refused a password field.
platform::ax::AXError replaceSelection(const dbus::ObjectRef& object, std::u16string_view text,
                                       Deadline deadline);

}  // namespace atspi
