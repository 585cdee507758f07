// The focused editable field's content around its selection (at most 5000 units before, a
// selection of at most 5000, 5000 after), the caret's offset in it, and who owns the field.
// Stateless; main thread (each read waits at most 0.25 s).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "protocol/command.h"
#include "readers/utf16_text.h"

namespace FieldReader {

inline constexpr std::int64_t kWindowUnits = 5000;

// Always "readable"; see the "field-context" command for the other keys.
nlohmann::json snapshot();
// The selection with up to 5000 units either side, or nullopt when `range` does not fit `text`
// or selects more than 5000 units.
std::optional<std::u16string> localContent(std::u16string_view text, platform::ax::Range range);
using Utf16Text::slice;

}  // namespace FieldReader

namespace FieldReaderCommands {
std::optional<nlohmann::json> fieldContext(const Command& command);
}  // namespace FieldReaderCommands
