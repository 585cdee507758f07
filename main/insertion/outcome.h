// TextInjector::Outcome: what became of one insertion. A value type, any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace TextInjector {

class Outcome {
 public:
  static Outcome inserted() { return Outcome(std::nullopt); }
  static Outcome failed(std::string reason) { return Outcome(std::move(reason)); }

  // The same outcome, telling that the user's earlier clipboard will not come back and why.
  Outcome withClipboardNotRestored(std::string reason) const {
    Outcome copy = *this;
    copy.notRestoredReason_ = std::move(reason);
    return copy;
  }

  bool isInserted() const { return !failureReason_; }
  // The reason of a failed outcome; absent for an inserted one.
  const std::optional<std::string>& failureReason() const { return failureReason_; }
  // Why the clipboard is not put back; absent when it is (unless the user copies meanwhile).
  const std::optional<std::string>& notRestoredReason() const { return notRestoredReason_; }
  bool operator==(const Outcome&) const = default;

 private:
  explicit Outcome(std::optional<std::string> failureReason)
      : failureReason_(std::move(failureReason)) {}
  std::optional<std::string> failureReason_;
  std::optional<std::string> notRestoredReason_;
};

}  // namespace TextInjector
