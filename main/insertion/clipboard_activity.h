// ClipboardActivity: the platform activity held while a delivery is open and until its
// clipboard restore has run. Not synchronised: its owner (a delivery, or the pending restore)
// guards it. Move-only; ended exactly once, at the latest when it is destroyed.
#pragma once

#include <optional>

#include "platform/activities.h"

class ClipboardActivity {
 public:
  // Begins a user-initiated, latency-critical activity.
  static ClipboardActivity begin();

  ClipboardActivity() = default;  // holds nothing
  ClipboardActivity(ClipboardActivity&& other) noexcept;
  ClipboardActivity& operator=(ClipboardActivity&& other) noexcept;
  ClipboardActivity(const ClipboardActivity&) = delete;
  ClipboardActivity& operator=(const ClipboardActivity&) = delete;
  ~ClipboardActivity();

  // Ends the activity if it is still held.
  void end();
  bool isHeld() const { return token_.has_value(); }

 private:
  explicit ClipboardActivity(platform::ActivityToken token) : token_(std::move(token)) {}
  std::optional<platform::ActivityToken> token_;
};
