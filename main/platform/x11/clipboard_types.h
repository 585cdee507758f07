// How pasteboard types map to X selection targets and back, and the Latin-1 conversions of the
// STRING target. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace x11::clipboard_types {

inline constexpr std::string_view utf8Target = "UTF8_STRING";
inline constexpr std::string_view mimeUtf8Target = "text/plain;charset=utf-8";
inline constexpr std::string_view latin1Target = "STRING";
// Marks content that clipboard histories skip; its data is "secret".
inline constexpr std::string_view concealedTarget = "x-kde-passwordManagerHint";
inline constexpr std::string_view concealedType = "org.nspasteboard.TransientType";

// The targets that offer `type` to other clients, in order of preference. A type without a
// known counterpart is offered under its own name, so a round trip through another client keeps
// it.
std::vector<std::string> targetsForType(std::string_view type);
// The pasteboard type that `target` of another owner is read as; nullopt for the meta targets
// (TARGETS, MULTIPLE, ...), which carry no data of their own.
std::optional<std::string> typeForTarget(std::string_view target);
// The targets to try, best first, when reading `type` from another owner that offers `offered`.
std::vector<std::string> readTargetsForType(std::string_view type,
                                            const std::vector<std::string>& offered);

// UTF-8 to ISO 8859-1; nullopt when a character does not fit or the text is not UTF-8.
std::optional<std::string> latin1FromUtf8(std::string_view utf8);
std::string utf8FromLatin1(std::string_view latin1);

}  // namespace x11::clipboard_types
