// Accessibility observers over AT-SPI. The bus's focus and window events arrive on the event
// thread; each observer of the event's application that registered the notification on its
// application element gets a block on the run loop its source was added to.
#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "platform/accessibility.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_events.h"
#include "platform/run_loop.h"

namespace platform::ax {

class ObserverRef : public std::enable_shared_from_this<ObserverRef> {
 public:
  ObserverRef(std::int32_t pid, Observer::Callback callback)
      : pid(pid), callback(std::move(callback)) {}
  const std::int32_t pid;
  const Observer::Callback callback;

  std::mutex mutex;
  std::set<std::string> notifications;  // registered on the application element
  RunLoop* loop = nullptr;              // where the source was added; callbacks run there
};

namespace {

constexpr auto kPidLookupTimeout = std::chrono::milliseconds(250);

struct Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<ObserverRef>> observers;
};

Registry& registry() {
  static Registry shared;
  return shared;
}

bool isSupported(std::string_view notification) {
  return notification == "AXFocusedUIElementChanged" || notification == "AXFocusedWindowChanged";
}

void deliver(const std::shared_ptr<ObserverRef>& observer, const Element& element,
             const std::string& notification) {
  RunLoop* loop = nullptr;
  {
    const std::lock_guard lock(observer->mutex);
    if (!observer->notifications.contains(notification)) return;
    loop = observer->loop;
  }
  if (loop == nullptr) return;
  loop->perform(RunLoopMode::commonModes, [weak = std::weak_ptr(observer), element, notification] {
    const auto self = weak.lock();
    if (!self) return;
    {
      const std::lock_guard lock(self->mutex);
      if (self->loop == nullptr || !self->notifications.contains(notification)) return;
    }
    try {
      self->callback(Observer(self), element, notification);
    } catch (...) {  // NOLINT: the callback's failure stays with it
    }
  });
  loop->wakeUp();
}

// On the event thread.
void onEvent(const atspi::dbus::ObjectRef& object, std::string_view notification) {
  const auto deadline = atspi::Clock::now() + kPidLookupTimeout;
  const auto pid = atspi::pidOf(object.name, deadline);
  if (!pid) return;
  std::vector<std::shared_ptr<ObserverRef>> targets;
  {
    auto& shared = registry();
    const std::lock_guard lock(shared.mutex);
    std::erase_if(shared.observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : shared.observers) {
      if (auto observer = weak.lock(); observer && observer->pid == *pid) {
        targets.push_back(std::move(observer));
      }
    }
  }
  if (targets.empty()) return;
  const auto element = atspi::elementFor(object, deadline);
  if (!element) return;
  for (const auto& observer : targets) deliver(observer, *element, std::string(notification));
}

}  // namespace

Observer::Created Observer::create(std::int32_t pid, Callback callback) {
  if (!callback || pid <= 0) return Created{AXError::illegalArgument, std::nullopt};
  if (!atspi::callConnection()) return Created{AXError::apiDisabled, std::nullopt};
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] { atspi::setEventHandler(onEvent); });
  atspi::followEvents();
  auto ref = std::make_shared<ObserverRef>(pid, std::move(callback));
  {
    auto& shared = registry();
    const std::lock_guard lock(shared.mutex);
    shared.observers.push_back(ref);
  }
  return Created{AXError::success, Observer(std::move(ref))};
}

// Notifications come per application: they are registered on its application element.
AXError Observer::addNotification(const Element& element, std::string_view notification) const {
  if (!ref_ || !element.ref()) return AXError::illegalArgument;
  if (!(element == applicationElement(ref_->pid))) return AXError::notificationUnsupported;
  if (!isSupported(notification)) return AXError::notificationUnsupported;
  const std::lock_guard lock(ref_->mutex);
  if (!ref_->notifications.emplace(notification).second) {
    return AXError::notificationAlreadyRegistered;
  }
  return AXError::success;
}

AXError Observer::removeNotification(const Element& element, std::string_view notification) const {
  if (!ref_ || !element.ref()) return AXError::illegalArgument;
  const std::lock_guard lock(ref_->mutex);
  const auto found = ref_->notifications.find(std::string(notification));
  if (found == ref_->notifications.end()) return AXError::notificationNotRegistered;
  ref_->notifications.erase(found);
  return AXError::success;
}

ObserverSource Observer::runLoopSource() const { return ObserverSource(ref_); }

void ObserverSource::addTo(RunLoop& loop) const {
  if (!observer_) return;
  const std::lock_guard lock(observer_->mutex);
  observer_->loop = &loop;
}

void ObserverSource::removeFrom(RunLoop& loop) const {
  if (!observer_) return;
  const std::lock_guard lock(observer_->mutex);
  if (observer_->loop == &loop) observer_->loop = nullptr;
}

}  // namespace platform::ax
