// The permission commands: report and request accessibility trust and the microphone, and open
// the privacy settings. Served on the main thread by the dispatcher; the "request-microphone"
// reply is emitted later from the platform's callback thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/permissions.h"
#include "protocol/command.h"

namespace PermissionCommands {

// The system settings' security and privacy pane; the anchor follows the "?".
inline constexpr std::string_view kSecurityPaneUrlPrefix =
    "x-apple.systempreferences:com.apple.preference.security?";
static_assert(kSecurityPaneUrlPrefix.size() == 56);
inline constexpr std::string_view kDefaultAnchor = "Privacy_Accessibility";

// "granted", "denied", "restricted" or "not-determined" (also for values the platform adds).
std::string microphoneStatus(platform::permissions::AuthorizationStatus status);
// The pane's URL with `anchor` appended. Bytes outside the unreserved URL characters are
// percent-encoded, so an anchor can only ever name an anchor of that pane.
std::string privacySettingsUrl(std::string_view anchor);

// "secureInputOwner" of "permissions": {"pid", "name", "bundleId"} of the likely holder (see
// session.h), with the keys that are known; nullopt while secure input is off or nobody is
// known to hold it.
std::optional<nlohmann::json> secureInputOwner();

std::optional<nlohmann::json> permissions(const Command& command);
std::optional<nlohmann::json> requestAccessibility(const Command& command);
std::optional<nlohmann::json> requestMicrophone(const Command& command);
std::optional<nlohmann::json> openPrivacySettings(const Command& command);

}  // namespace PermissionCommands
