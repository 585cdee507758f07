// The accessibility seam on the simulated desktop. Each call takes the desktop lock only to
// compute its answer; a message that times out then costs its time-out outside the lock: real
// sleep normally, or a jump of the manual clock (running nothing) when manual time is on, which
// is what a thread blocked that long would see.
#include <chrono>
#include <thread>

#include "platform/accessibility.h"
#include "platform/sim/ax_handles.h"
#include "platform/sim/element_ref.h"
#include "platform/sim/manual_time.h"

namespace sim {

std::uint64_t nextElementSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::optional<platform::ax::Element> axElement(const std::string& id) {
  return Desktop::shared().withState(
      [&](DesktopState& state) -> std::optional<platform::ax::Element> {
        const auto element = state.scene.element(id);
        if (!element) return std::nullopt;
        return elementRef(element);
      });
}

}  // namespace sim

namespace platform::ax {

namespace {

double effectiveTimeout(const sim::DesktopState& state, const ElementRef& ref) {
  const float own = ref.timeout.load(std::memory_order_relaxed);
  return own > 0 ? own : state.defaultMessagingTimeout;
}

void waitFor(double seconds) {
  if (seconds <= 0) return;
  if (sim::ManualTime::isEnabled()) {
    sim::ManualTime::elapse(seconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

// Runs one message to the desktop: the answer under the lock, then its delay and the tests'
// hook outside it.
template <class Body>
Read message(std::string_view attribute, const Element& element, Body&& body) {
  if (!element.ref()) return Read{AXError::illegalArgument, std::nullopt};
  std::function<void(std::string_view)> hook;
  sim::AxAnswer answer = sim::Desktop::shared().withState([&](sim::DesktopState& state) {
    hook = state.afterAccessibilityRead;
    return body(state, effectiveTimeout(state, *element.ref()));
  });
  waitFor(answer.delay);
  if (hook) hook(attribute);
  return std::move(answer.read);
}

}  // namespace

bool Element::operator==(const Element& other) const {
  if (ref_ == other.ref_) return true;
  if (!ref_ || !other.ref_ || ref_->kind != other.ref_->kind) return false;
  switch (ref_->kind) {
    case ElementRef::Kind::systemWide:
    case ElementRef::Kind::dockList:
      return true;
    case ElementRef::Kind::application:
      return ref_->pid == other.ref_->pid;
    case ElementRef::Kind::element:
      return !ref_->element.owner_before(other.ref_->element) &&
             !other.ref_->element.owner_before(ref_->element);
  }
  return false;
}

std::uint64_t Element::hash() const { return ref_ ? ref_->hash : 0; }

Element systemWideElement() { return sim::systemWideRef(); }
Element applicationElement(std::int32_t pid) { return sim::applicationRef(pid); }

AXError setMessagingTimeout(const Element& element, float seconds) {
  if (!element.ref() || !(seconds >= 0)) return AXError::illegalArgument;
  element.ref()->timeout.store(seconds, std::memory_order_relaxed);
  if (element.ref()->kind == ElementRef::Kind::systemWide) {
    // The system-wide element's time-out is the default of every element without its own.
    sim::Desktop::shared().withState([&](sim::DesktopState& state) {
      state.defaultMessagingTimeout = seconds > 0 ? seconds : 6.0;
    });
  }
  return AXError::success;
}

Read copyAttributeValue(const Element& element, std::string_view attribute) {
  return message(attribute, element, [&](const sim::DesktopState& state, double timeout) {
    return sim::answerAttribute(state, *element.ref(), attribute, timeout);
  });
}

Read copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                         std::int64_t maxCount) {
  return message(attribute, element, [&](const sim::DesktopState& state, double timeout) {
    return sim::answerAttributeValues(state, *element.ref(), attribute, index, maxCount, timeout);
  });
}

Read copyParameterizedAttributeValue(const Element& element, std::string_view attribute,
                                     const Value& parameter) {
  return message(attribute, element, [&](const sim::DesktopState& state, double timeout) {
    return sim::answerParameterized(state, *element.ref(), attribute, parameter, timeout);
  });
}

AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  return message(attribute, element,
                 [&](sim::DesktopState& state, double timeout) {
                   return sim::applySetAttribute(state, *element.ref(), attribute, value, timeout);
                 })
      .error;
}

std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) {
  const Read read =
      message(attribute, element, [&](const sim::DesktopState& state, double timeout) {
        return sim::answerSettable(state, *element.ref(), attribute, timeout);
      });
  if (!read.ok() || !read.value || !read.value->get<bool>()) return std::nullopt;
  return *read.value->get<bool>();
}

Read copyElementAtPosition(const Element& root, float x, float y) {
  return message("", root, [&](const sim::DesktopState& state, double timeout) {
    return sim::answerElementAtPosition(state, *root.ref(), x, y, timeout);
  });
}

std::optional<std::int32_t> pid(const Element& element) {
  if (!element.ref() || element.ref()->kind == ElementRef::Kind::systemWide) return std::nullopt;
  return element.ref()->pid;
}

}  // namespace platform::ax
