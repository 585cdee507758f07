// What an accessibility element handle holds in the simulated desktop, and the answers the
// desktop gives to reads. Internal to the sim; answers are computed under the desktop lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/sim/desktop.h"

namespace platform::ax {

// One AXUIElementRef object. Reads that yield elements make new refs, each with no time-out
// of its own, as the platform does; copies of an Element share one ref.
class ElementRef {
 public:
  enum class Kind { systemWide, application, element, dockList };

  ElementRef(Kind kind, std::int32_t pid, std::weak_ptr<sim::Element> element, std::uint64_t hash)
      : kind(kind), pid(pid), element(std::move(element)), hash(hash) {}

  const Kind kind;
  const std::int32_t pid;                     // application, element
  const std::weak_ptr<sim::Element> element;  // element
  const std::uint64_t hash;
  mutable std::atomic<float> timeout{0.0f};  // 0: the desktop's default
};

}  // namespace platform::ax

namespace sim {

// A read's answer: the Read and, for a message that timed out, how long it took to say so.
struct AxAnswer {
  platform::ax::Read read;
  double delay = 0;
};

platform::ax::Element systemWideRef();
platform::ax::Element applicationRef(std::int32_t pid);
platform::ax::Element elementRef(const std::shared_ptr<Element>& element);
platform::ax::Element dockListRef();

// The element a ref names when it is still on the desktop.
std::shared_ptr<Element> resolve(const Scene& scene, const platform::ax::ElementRef& ref);

// Answers of the desktop; `timeout` is the ref's effective messaging time-out.
AxAnswer answerAttribute(const DesktopState& state, const platform::ax::ElementRef& ref,
                         std::string_view attribute, double timeout);
// AXUIElementCopyAttributeValues: up to `maxCount` items of an array attribute from `index`.
AxAnswer answerAttributeValues(const DesktopState& state, const platform::ax::ElementRef& ref,
                               std::string_view attribute, std::int64_t index,
                               std::int64_t maxCount, double timeout);
AxAnswer answerParameterized(const DesktopState& state, const platform::ax::ElementRef& ref,
                             std::string_view attribute, const platform::ax::Value& parameter,
                             double timeout);
AxAnswer answerSettable(const DesktopState& state, const platform::ax::ElementRef& ref,
                        std::string_view attribute, double timeout);
// AXUIElementSetAttributeValue: an application that builds its tree on request takes
// AXManualAccessibility; an element takes a text, boolean, number or range for an attribute it
// lists as settable.
AxAnswer applySetAttribute(DesktopState& state, const platform::ax::ElementRef& ref,
                           std::string_view attribute, const platform::ax::Value& value,
                           double timeout);
AxAnswer answerElementAtPosition(const DesktopState& state, const platform::ax::ElementRef& root,
                                 double x, double y, double timeout);

// A value form of "attributes" and "set-attribute" turned into an answer.
AxAnswer answerForm(const Scene& scene, const nlohmann::json& form, double timeout);
// Throws std::invalid_argument when `form` is no value form or names no element of `scene`.
void checkValueForm(const Scene& scene, const nlohmann::json& form, int depth = 0);
// Checks every element's "attributes" of a freshly parsed scene.
void checkAttributeForms(const Scene& scene);

}  // namespace sim
