#include "protocol/permission_commands.h"

#include "focus/host_input_focus_observer.h"
#include "keyboard/key_monitor.h"
#include "platform/accessibility.h"
#include "platform/session.h"
#include "platform/workspace.h"
#include "protocol/helper_protocol.h"

namespace PermissionCommands {

using nlohmann::json;
using platform::permissions::AuthorizationStatus;

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string microphoneStatus(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::restricted:
      return "restricted";
    case AuthorizationStatus::authorized:
      return "granted";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::notDetermined:
      break;
  }
  return "not-determined";
}

std::string privacySettingsUrl(std::string_view anchor) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url(kSecurityPaneUrlPrefix);
  url.reserve(url.size() + anchor.size() * 3);
  for (const char byte : anchor) {
    const auto c = static_cast<unsigned char>(byte);
    if (isUnreserved(c)) {
      url += byte;
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 0x0F];
    }
  }
  return url;
}

std::optional<json> secureInputOwner() {
  if (!platform::ax::isSecureEventInputEnabled()) return std::nullopt;
  const auto pid = platform::session::secureInputPid();
  if (!pid) return std::nullopt;
  json owner = {{"pid", *pid}};
  if (const auto application = platform::workspace::runningApplication(*pid)) {
    if (!application->localizedName.empty()) owner["name"] = application->localizedName;
    if (!application->bundleIdentifier.empty()) owner["bundleId"] = application->bundleIdentifier;
  }
  return owner;
}

std::optional<json> permissions(const Command&) {
  HostInputFocusObserver::shared().refresh();
  const std::string microphone =
      microphoneStatus(platform::permissions::audioAuthorizationStatus());
  const bool accessibility = platform::ax::isProcessTrusted();
  json data = {{"accessibility", accessibility},
               {"microphone", microphone},
               {"keyMonitorRunning", KeyMonitor::shared().isRunning()}};
  if (auto owner = secureInputOwner()) data["secureInputOwner"] = std::move(*owner);
  return data;
}

std::optional<json> requestAccessibility(const Command&) {
  return json{{"accessibility", platform::ax::isProcessTrustedWithOptions(true)}};
}

std::optional<json> requestMicrophone(const Command& command) {
  platform::permissions::requestAudioAccess([id = command.id](bool granted) {
    HelperProtocol::emitResult(id, {{"microphone", granted ? "granted" : "denied"}});
  });
  return std::nullopt;
}

std::optional<json> openPrivacySettings(const Command& command) {
  const std::string anchor = command.args.string("pane").value_or(std::string(kDefaultAnchor));
  if (const auto url = platform::workspace::urlWithString(privacySettingsUrl(anchor))) {
    platform::workspace::openUrl(*url);
  }
  return json::object();
}

}  // namespace PermissionCommands
