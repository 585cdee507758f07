#include "protocol/arguments.h"

#include <cmath>

const nlohmann::json* Arguments::find(std::string_view key) const {
  if (!command_.is_object()) return nullptr;
  const auto it = command_.find(key);
  return it == command_.end() ? nullptr : &*it;
}

std::optional<std::string> Arguments::string(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> Arguments::boolean(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> Arguments::integer(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value->is_number_float()) {
    // 5.0 and 1e3 are whole numbers; 2^63 and beyond do not fit.
    const double n = value->get<double>();
    if (!std::isfinite(n) || std::trunc(n) != n || n < -9223372036854775808.0 ||
        n >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

std::optional<double> Arguments::number(std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::vector<std::vector<std::string>>> Arguments::stringArrays(
    std::string_view key) const {
  const auto* value = find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::vector<std::string>> result;
  result.reserve(value->size());
  for (const auto& inner : *value) {
    if (!inner.is_array()) return std::nullopt;
    auto& strings = result.emplace_back();
    strings.reserve(inner.size());
    for (const auto& element : inner) {
      if (!element.is_string()) return std::nullopt;
      strings.push_back(element.get<std::string>());
    }
  }
  return result;
}
