// The argument reading rule shared by every command: a key that is absent or holds another
// JSON type than expected reads as absent (nullopt), and the command applies its default.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Arguments {
 public:
  // `command` is the whole parsed command object; it must outlive the Arguments.
  explicit Arguments(const nlohmann::json& command) : command_(command) {}

  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  // A JSON number with no fractional part that fits in 64 bits.
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  // An array whose every element is an array whose every element is a string.
  std::optional<std::vector<std::vector<std::string>>> stringArrays(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  const nlohmann::json& command_;
};
