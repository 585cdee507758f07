// TextInjector::Timing: the milliseconds an insertion reports. A value type, any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace TextInjector {

struct Timing {
  std::optional<std::int64_t> precheckMs;  // spent by the gate before the insertion
  std::optional<std::int64_t> readWaitMs;  // from posting the keys to the settling

  // {"precheckMs", "readWaitMs"}, each only when present.
  nlohmann::json wireFields() const;
  bool operator==(const Timing&) const = default;
};

}  // namespace TextInjector
