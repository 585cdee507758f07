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

  bool isInserted() const { return !failureReason_; }
  // The reason of a failed outcome; absent for an inserted one.
  const std::optional<std::string>& failureReason() const { return failureReason_; }
  bool operator==(const Outcome&) const = default;

 private:
  explicit Outcome(std::optional<std::string> failureReason)
      : failureReason_(std::move(failureReason)) {}
  std::optional<std::string> failureReason_;
};

}  // namespace TextInjector
