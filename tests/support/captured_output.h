// Captures every protocol line an in-process test emits. Construct on the test thread;
// lines are appended on the write queue, read them only through messages().
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/helper_protocol.h"

class CapturedOutput {
 public:
  CapturedOutput() {
    HelperProtocol::setLineSink([this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      raw_.emplace_back(line);
      return true;
    });
  }
  ~CapturedOutput() {
    HelperProtocol::flush();
    HelperProtocol::setLineSink([](std::string_view) { return true; });
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Every line written so far, each with its line feed.
  std::vector<std::string> lines() {
    HelperProtocol::flush();
    const std::lock_guard lock(mutex_);
    return raw_;
  }

  std::vector<nlohmann::json> messages() {
    std::vector<nlohmann::json> parsed;
    for (const auto& line : lines()) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }

  // Forgets what was captured so far.
  void clear() {
    HelperProtocol::flush();
    const std::lock_guard lock(mutex_);
    raw_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> raw_;
};
