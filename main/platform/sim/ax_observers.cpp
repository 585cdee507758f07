#include "platform/sim/ax_observers.h"

#include <algorithm>

#include "platform/run_loop.h"
#include "platform/sim/element_ref.h"

namespace platform::ax {

namespace {

bool isRegistered(const ObserverRef& observer, const Element& element,
                  std::string_view notification) {
  return std::any_of(
      observer.registrations.begin(), observer.registrations.end(),
      [&](const auto& entry) { return entry.first == element && entry.second == notification; });
}

// Whether `element`'s application can take a registration now.
AXError reachable(sim::Scene& scene, const Element& element, std::int32_t pid) {
  if (!scene.trusted) return AXError::apiDisabled;
  const auto& ref = element.ref();
  if (!ref || ref->kind == ElementRef::Kind::systemWide || ref->pid != pid) {
    return AXError::illegalArgument;
  }
  if (ref->kind == ElementRef::Kind::element && ref->element.expired()) {
    return AXError::invalidUIElement;
  }
  const auto* app = scene.app(pid);
  if (app == nullptr || app->answersNothing()) return AXError::cannotComplete;
  return AXError::success;
}

}  // namespace

Observer::Created Observer::create(std::int32_t pid, Callback callback) {
  if (pid <= 0 || !callback) return {AXError::illegalArgument, std::nullopt};
  auto ref = std::make_shared<ObserverRef>(pid, std::move(callback));
  sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    std::erase_if(s.axObservers, [](const auto& entry) { return entry.expired(); });
    s.axObservers.push_back(ref);
  });
  return {AXError::success, Observer(std::move(ref))};
}

AXError Observer::addNotification(const Element& element, std::string_view notification) const {
  return sim::Desktop::shared().withState([&](sim::DesktopState& s) {
    if (const AXError error = reachable(s.scene, element, ref_->pid); error != AXError::success) {
      return error;
    }
    if (isRegistered(*ref_, element, notification)) return AXError::notificationAlreadyRegistered;
    ref_->registrations.emplace_back(element, std::string(notification));
    return AXError::success;
  });
}

AXError Observer::removeNotification(const Element& element, std::string_view notification) const {
  return sim::Desktop::shared().withState([&](sim::DesktopState&) {
    const auto found = std::find_if(
        ref_->registrations.begin(), ref_->registrations.end(),
        [&](const auto& entry) { return entry.first == element && entry.second == notification; });
    if (found == ref_->registrations.end()) return AXError::notificationNotRegistered;
    ref_->registrations.erase(found);
    return AXError::success;
  });
}

ObserverSource Observer::runLoopSource() const { return ObserverSource(ref_); }

void ObserverSource::addTo(RunLoop& loop) const {
  sim::Desktop::shared().withState([&](sim::DesktopState&) { observer_->loop = &loop; });
}

void ObserverSource::removeFrom(RunLoop& loop) const {
  sim::Desktop::shared().withState([&](sim::DesktopState&) {
    if (observer_->loop == &loop) observer_->loop = nullptr;
  });
}

}  // namespace platform::ax

namespace sim {

namespace {

using AxElement = platform::ax::Element;
using platform::ax::ObserverRef;

std::shared_ptr<Element> rootOf(std::shared_ptr<Element> element) {
  while (element) {
    auto parent = element->parent.lock();
    if (!parent) break;
    element = std::move(parent);
  }
  return element;
}

struct Delivery {
  std::weak_ptr<ObserverRef> observer;
  platform::RunLoop* loop;
  AxElement element;
  std::string notification;
};

}  // namespace

void postFocusNotifications(const std::shared_ptr<Element>& before,
                            const std::shared_ptr<Element>& after) {
  if (before == after) return;
  const auto deliveries = Desktop::shared().withState([&](DesktopState& s) {
    struct Sent {
      std::int32_t pid;
      AxElement element;
      const char* notification;
    };
    std::vector<Sent> sent;
    if (after) {
      sent.push_back({after->pid, elementRef(after), "AXFocusedUIElementChanged"});
      const auto window = rootOf(after);
      if (window && window->role == "AXWindow" && (!before || rootOf(before) != window)) {
        sent.push_back({after->pid, elementRef(window), "AXFocusedWindowChanged"});
      }
    } else {
      sent.push_back({before->pid, applicationRef(before->pid), "AXFocusedUIElementChanged"});
    }
    std::vector<Delivery> found;
    std::erase_if(s.axObservers, [](const auto& entry) { return entry.expired(); });
    for (const auto& notice : sent) {
      const auto* app = s.scene.app(notice.pid);
      if (app == nullptr || app->hung) continue;
      const AxElement application = applicationRef(notice.pid);
      for (const auto& weak : s.axObservers) {
        const auto observer = weak.lock();
        if (!observer || observer->pid != notice.pid || observer->loop == nullptr) continue;
        const bool wanted = std::any_of(
            observer->registrations.begin(), observer->registrations.end(), [&](const auto& entry) {
              return entry.first == application && entry.second == notice.notification;
            });
        if (wanted)
          found.push_back({observer, observer->loop, notice.element, notice.notification});
      }
    }
    return found;
  });
  for (const auto& delivery : deliveries) {
    delivery.loop->perform(platform::RunLoopMode::commonModes, [delivery] {
      const auto observer = delivery.observer.lock();
      if (!observer) return;
      // Removed from its run loop or unregistered since: the notification is not delivered.
      const bool live = Desktop::shared().withState([&](DesktopState&) {
        return observer->loop == delivery.loop &&
               std::any_of(
                   observer->registrations.begin(), observer->registrations.end(),
                   [&](const auto& entry) { return entry.second == delivery.notification; });
      });
      if (!live) return;
      try {
        observer->callback(platform::ax::Observer(observer), delivery.element,
                           delivery.notification);
      } catch (...) {
        // contained, as the platform's trampoline contains it
      }
    });
  }
}

nlohmann::json axObserversToJson(const DesktopState& state) {
  auto observers = nlohmann::json::array();
  for (const auto& weak : state.axObservers) {
    const auto observer = weak.lock();
    if (!observer) continue;
    auto names = nlohmann::json::array();
    for (const auto& [element, name] : observer->registrations) names.push_back(name);
    observers.push_back({{"pid", observer->pid},
                         {"notifications", std::move(names)},
                         {"scheduled", observer->loop != nullptr}});
  }
  return observers;
}

}  // namespace sim
