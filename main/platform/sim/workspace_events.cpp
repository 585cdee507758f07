#include "platform/sim/workspace_events.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/run_loop.h"
#include "platform/sim/desktop.h"

namespace platform::workspace {

void NotificationToken::remove() {
  if (!registration_) return;
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    std::erase_if(s.activationObservers, [&](const auto& entry) {
      const auto live = entry.lock();
      return !live || live == registration_;
    });
  });
  registration_.reset();
}

NotificationToken observeDidActivateApplication(
    std::function<void(const RunningApplication& application)> block) {
  auto registration = std::make_shared<NotificationRegistration>();
  registration->block = std::move(block);
  sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) { s.activationObservers.push_back(registration); });
  return NotificationToken(std::move(registration));
}

namespace {

// RFC 3986 characters: unreserved, reserved, and "%" before two hex digits.
bool isUrlCharacter(char c) {
  static constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  return c != '\0' && allowed.find(c) != std::string_view::npos;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<Url> urlWithString(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
    } else if (!isUrlCharacter(text[i])) {
      return std::nullopt;
    }
  }
  return Url{std::string(text)};
}

bool openUrl(const Url& url) {
  // Opened means handed to the system: only a URL with a scheme names something to open.
  const auto colon = url.string.find(':');
  const bool hasScheme =
      colon != std::string::npos && colon > 0 &&
      std::isalpha(static_cast<unsigned char>(url.string[0])) != 0 &&
      std::all_of(url.string.begin(), url.string.begin() + static_cast<std::ptrdiff_t>(colon),
                  [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' ||
                           c == '-' || c == '.';
                  });
  if (!hasScheme) return false;
  sim::Desktop::shared().withState(
      [&](sim::DesktopState& s) { s.openedUrls.push_back(url.string); });
  return true;
}

}  // namespace platform::workspace

namespace sim {

void postDidActivateApplication(const platform::workspace::RunningApplication& application) {
  const auto registrations = Desktop::shared().withState([](DesktopState& s) {
    std::vector<std::weak_ptr<platform::workspace::NotificationRegistration>> live;
    std::erase_if(s.activationObservers, [](const auto& entry) { return entry.expired(); });
    live = s.activationObservers;
    return live;
  });
  for (const auto& weak : registrations) {
    platform::MainQueue::async([weak, application] {
      // A registration removed before the main queue got here hears nothing.
      if (const auto registration = weak.lock()) registration->block(application);
    });
  }
}

}  // namespace sim
