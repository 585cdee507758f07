#include "geometry/system_bar.h"

#include <algorithm>

#include "insertion/text_injector.h"
#include "platform/clock.h"
#include "platform/pointer.h"
#include "platform/workspace.h"
#include "protocol/helper_protocol.h"

namespace ax = platform::ax;

namespace {
constexpr const char* kDockBundleIdentifier = "com.apple.dock";
}

SystemBar& SystemBar::shared() {
  static SystemBar instance;
  return instance;
}

nlohmann::json SystemBar::payload(const Occupancy& occupancy) {
  if (const auto* occupied = std::get_if<Occupied>(&occupancy)) {
    return {{"occupied", true}, {"top", occupied->top}};
  }
  if (std::holds_alternative<Clear>(occupancy)) return {{"occupied", false}};
  return {{"occupied", true}};
}

nlohmann::json SystemBar::watch(const ScreenRect& display) {
  watchedDisplay_ = display;
  lastState_ = classify(display);
  if (!timerStarted_) startTimer();
  return payload(*lastState_);
}

void SystemBar::startTimer() {
  // The timer is a member, so it stops before this instance goes away: the body never outlives
  // what it reads. The run loop has no modes; the timer fires during any event tracking.
  timer_ = platform::RunLoop::main().every(kTimerInterval, platform::RunLoopMode::commonModes,
                                           [this] { sample(); });
  timerStarted_ = true;
}

void SystemBar::sample() {
  if (!watchedDisplay_) return;
  // A waiting paste's target reads its data through this main run loop: a slow Dock must not
  // keep it waiting. The next tick after the paste samples again.
  if (TextInjector::isPasteDeferred()) return;
  ++tick_;
  if (!isHot(*watchedDisplay_) && tick_ % kColdEvery != 0) return;
  const Occupancy next = classify(*watchedDisplay_);
  if (lastState_ && *lastState_ == next) return;
  lastState_ = next;
  lastChangeAt_ = platform::Clock::uptime();
  auto event = payload(next);
  event["type"] = "system-bar";
  HelperProtocol::emit(std::move(event));
}

bool SystemBar::isHot(const ScreenRect& display) const {
  if (platform::Clock::uptime() - lastChangeAt_ < kHotAfterChange) return true;
  const auto pointer = platform::pointer::locationOfEmptyEvent();
  if (!pointer) return true;
  return pointer->y >= display.maxY() - kHotBand && pointer->y <= display.maxY() &&
         pointer->x >= display.minX() && pointer->x <= display.maxX();
}

std::optional<ScreenRect> SystemBar::dockFrame() {
  if (!cachedDock_) {
    const auto docks = platform::workspace::runningApplications(kDockBundleIdentifier);
    if (docks.empty()) return std::nullopt;
    auto dock = ax::applicationElement(docks.front().pid);
    ax::setMessagingTimeout(dock, kDockMessagingTimeout);
    cachedDock_ = std::move(dock);
  }
  const auto children = ax::copyAttributeValue(*cachedDock_, "AXChildren");
  const auto* list = children.ok() && children.value ? children.value->get<ax::Array>() : nullptr;
  const auto isElement = [](const ax::Value& value) { return value.get<ax::Element>() != nullptr; };
  if (list == nullptr || list->empty() || !std::all_of(list->begin(), list->end(), isElement)) {
    cachedDock_.reset();  // looked up afresh next time, as after a restart of the Dock
    return std::nullopt;
  }
  const ax::Element& bar = *list->front().get<ax::Element>();
  // A child answers within its own time-out, not its application's: a hung Dock must not hold
  // the main thread for the platform's default.
  ax::setMessagingTimeout(bar, kDockMessagingTimeout);
  const auto position = ax::copyAttributeValue(bar, "AXPosition");
  if (!position.ok()) return std::nullopt;
  const auto size = ax::copyAttributeValue(bar, "AXSize");
  if (!size.ok()) return std::nullopt;
  const auto* origin = position.value ? position.value->get<ax::Point>() : nullptr;
  const auto* extent = size.value ? size.value->get<ax::Size>() : nullptr;
  if (origin == nullptr || extent == nullptr) return std::nullopt;
  return ScreenRect{origin->x, origin->y, extent->width, extent->height};
}

SystemBar::Occupancy SystemBar::classify(const ScreenRect& region) {
  const auto dock = dockFrame();
  if (!dock) return AssumedOccupied{};
  if (!(dock->standardWidth() > 1.0) || !(dock->standardHeight() > 1.0)) return Clear{};
  const auto inner = region.insetBy(1, 1);
  if (inner && dock->intersects(*inner)) return Occupied{dock->y};
  return Clear{};
}

namespace SystemBarCommands {

std::optional<nlohmann::json> watchSystemBar(const Command& command) {
  const auto& args = command.args;
  const ScreenRect display{args.number("x").value_or(0), args.number("y").value_or(0),
                           args.number("width").value_or(0), args.number("height").value_or(0)};
  return SystemBar::shared().watch(display);
}

}  // namespace SystemBarCommands
