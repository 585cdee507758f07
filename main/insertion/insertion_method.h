// How "insert-text" puts its text in: through the clipboard and the paste chord (the default),
// through the focused element's accessibility interface, typed as key events, or chosen per
// target. A value type, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace InsertionMethod {

enum class Method { paste, accessibility, type, automatic };

// The "method" argument: "paste", "accessibility", "type" or "auto"; anything else, absent or
// not a string, is the default, paste.
Method fromArgument(const std::optional<std::string>& argument);
// The name a reply gives the method that inserted ("paste", "accessibility", "type").
std::string_view wireName(Method method);

}  // namespace InsertionMethod
