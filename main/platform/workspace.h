// Workspace: running and frontmost applications, activation notifications, opening URLs.
// Any thread. Activation blocks run on the main queue; a NotificationToken removes its
// registration when it goes, and may be dropped on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::workspace {

struct RunningApplication {
  std::int32_t pid = 0;
  std::string bundleIdentifier;
  std::string localizedName;
};

std::optional<RunningApplication> frontmostApplication();
std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier);
// NSRunningApplication runningApplicationWithProcessIdentifier:; nullopt when no running
// application has that pid. Fields the platform does not know are empty.
std::optional<RunningApplication> runningApplication(std::int32_t pid);

struct NotificationRegistration;  // the implementation's observer entry

// The token the notification center returns for a block observer; destroying it is
// removeObserver:.
class NotificationToken {
 public:
  explicit NotificationToken(std::shared_ptr<NotificationRegistration> registration)
      : registration_(std::move(registration)) {}
  NotificationToken(NotificationToken&&) noexcept = default;
  NotificationToken& operator=(NotificationToken&& other) noexcept {
    if (this != &other) {
      remove();
      registration_ = std::move(other.registration_);
    }
    return *this;
  }
  NotificationToken(const NotificationToken&) = delete;
  NotificationToken& operator=(const NotificationToken&) = delete;
  ~NotificationToken() { remove(); }

 private:
  void remove();
  std::shared_ptr<NotificationRegistration> registration_;
};

// NSWorkspaceDidActivateApplicationNotification, any object, on the main operation queue:
// `block` gets the application that became frontmost.
NotificationToken observeDidActivateApplication(
    std::function<void(const RunningApplication& application)> block);

// An NSURL.
struct Url {
  std::string string;
};

// NSURL URLWithString:; nullopt when the text is not a well-formed URL.
std::optional<Url> urlWithString(std::string_view text);
// NSWorkspace openURL:; whether the system accepted it.
bool openUrl(const Url& url);

}  // namespace platform::workspace
