// Which thread a simulated tap's callbacks run on: its name and quality of service, asked of the
// tap's own run loop.
#pragma once

#include <cstddef>
#include <future>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/sim/desktop.h"
#include "platform/thread.h"

inline std::pair<std::string, platform::QualityOfService> tapThreadOf(std::size_t tap) {
  const auto loop = sim::Desktop::shared().withState(
      [tap](sim::DesktopState& s) { return s.eventTaps.at(tap)->loop.lock(); });
  if (!loop) throw std::runtime_error("the tap's run loop has ended");
  std::promise<std::pair<std::string, platform::QualityOfService>> thread;
  loop->perform(platform::RunLoopMode::commonModes, [&] {
    thread.set_value(
        {platform::Thread::currentName(), platform::Thread::currentQualityOfService()});
  });
  return thread.get_future().get();
}
