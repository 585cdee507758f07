// Accessibility: element handles, typed attribute values, attribute and parameterized reads
// with AXError codes, observers of notifications, trust and secure event input.
// Every call may be made from any thread; a read blocks for at most the element's messaging
// time-out. Handles are values: copying retains, the last copy releases. An observer's callback
// runs on the run loop its source was added to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
class RunLoop;
}  // namespace platform

namespace platform::ax {

// The platform's AXError codes.
enum class AXError : std::int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  invalidUIElementObserver = -25203,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notificationUnsupported = -25207,
  notImplemented = -25208,
  notificationAlreadyRegistered = -25209,
  notificationNotRegistered = -25210,
  apiDisabled = -25211,
  noValue = -25212,
  parameterizedAttributeUnsupported = -25213,
  notEnoughPrecision = -25214,
};

class ElementRef;  // the implementation's retained reference

// A retained AXUIElementRef: compared as CFEqual, hashed as CFHash.
class Element {
 public:
  explicit Element(std::shared_ptr<const ElementRef> ref) : ref_(std::move(ref)) {}
  bool operator==(const Element& other) const;
  std::uint64_t hash() const;
  const std::shared_ptr<const ElementRef>& ref() const { return ref_; }

 private:
  std::shared_ptr<const ElementRef> ref_;
};

struct Range {  // CFRange, in UTF-16 code units
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const Range&) const = default;
};
struct Point {
  double x = 0, y = 0;
};
struct Size {
  double width = 0, height = 0;
};
struct Number {  // CFNumber
  double value = 0;
};
struct Url {  // CFURL
  std::string string;
  bool isFileUrl = false;
};
// An opaque text-marker range, only good as the parameter of a parameterized read.
struct TextMarkerRange {
  std::shared_ptr<const void> data;
};
// CFAttributedString: its characters (CFAttributedStringGetString); attributes are not kept.
struct AttributedString {
  std::u16string string;
};
// CFData (CFDataGetBytePtr / CFDataGetLength).
struct Data {
  std::vector<std::uint8_t> bytes;
};
// An AXValue other than point, size and range: its AXValueType (AXValueGetType), for example
// kAXValueCGRectType 3 or kAXValueAXErrorType 5, and its bytes (AXValueGetValue).
struct OtherAXValue {
  std::int32_t type = 0;
  std::vector<std::uint8_t> bytes;
};
// Any other CFTypeRef: its type (CFGetTypeID), so a read that succeeded never looks failed.
struct OtherType {
  std::uint64_t typeId = 0;
};

class Value;
using Array = std::vector<Value>;
// CFDictionary: its key and value pairs, in no particular order.
struct Dictionary {
  std::vector<std::pair<Value, Value>> entries;
};

// A typed attribute value (the CFTypeRef an attribute read yields). Every value a read can
// yield has a representation; a Part asks for the type it needs and treats the rest as "not
// the type I need".
class Value {
 public:
  using Variant =
      std::variant<std::u16string, bool, Number, Element, Array, Range, Point, Size, Url,
                   TextMarkerRange, AttributedString, Data, Dictionary, OtherAXValue, OtherType>;
  template <class T>
  Value(T value) : variant_(std::move(value)) {}  // NOLINT: implicit like a CFTypeRef

  template <class T>
  const T* get() const {
    return std::get_if<T>(&variant_);
  }
  const Variant& variant() const { return variant_; }

 private:
  Variant variant_;
};

// The outcome of a read: the AXError and, on success, the value (which may still be absent).
struct Read {
  AXError error = AXError::failure;
  std::optional<Value> value;
  bool ok() const { return error == AXError::success; }
  // The value when the read succeeded with one of type T (a CFGetTypeID check), else null.
  template <class T>
  const T* as() const& {
    return ok() && value ? value->get<T>() : nullptr;
  }
  template <class T>
  const T* as() const&& = delete;  // would point into a dying temporary; use valueAs
  // The same, copied out.
  template <class T>
  std::optional<T> valueAs() const {
    if (const T* found = as<T>()) return *found;
    return std::nullopt;
  }
  // A boolean attribute's value: a CFBoolean, or a CFNumber that is exactly 0 or 1, which some
  // applications answer instead; nullopt for anything else.
  std::optional<bool> boolean() const {
    if (const bool* flag = as<bool>()) return *flag;
    if (const Number* number = as<Number>()) {
      if (number->value == 0) return false;
      if (number->value == 1) return true;
    }
    return std::nullopt;
  }
  // The items when the read succeeded with an array of elements only (`as? [AXUIElement]`).
  std::optional<std::vector<Element>> elements() const {
    const auto* array = as<Array>();
    if (array == nullptr) return std::nullopt;
    std::vector<Element> items;
    items.reserve(array->size());
    for (const auto& item : *array) {
      const auto* element = item.get<Element>();
      if (element == nullptr) return std::nullopt;
      items.push_back(*element);
    }
    return items;
  }
};

Element systemWideElement();
Element applicationElement(std::int32_t pid);

// AXUIElementSetMessagingTimeout. Set on the system-wide element, it is the process's default:
// every element without a time-out of its own, whoever reads it, then waits at most that long;
// 0 there restores the system's default.
AXError setMessagingTimeout(const Element& element, float seconds);
Read copyAttributeValue(const Element& element, std::string_view attribute);
// AXUIElementCopyAttributeValues: `maxCount` items of an array attribute from `index`.
Read copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                         std::int64_t maxCount);
Read copyParameterizedAttributeValue(const Element& element, std::string_view attribute,
                                     const Value& parameter);
// AXUIElementSetAttributeValue: blocks like a read, for at most the messaging time-out.
AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value);
// nullopt when the query itself fails.
std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute);
// The element at a global point (top-left origin), asked of `root` (usually the system-wide one).
Read copyElementAtPosition(const Element& root, float x, float y);
std::optional<std::int32_t> pid(const Element& element);

bool isProcessTrusted();
// AXIsProcessTrustedWithOptions with kAXTrustedCheckOptionPrompt = `prompt`: an untrusted
// process asked to prompt gets the system's prompt; the call does not wait for the user.
bool isProcessTrustedWithOptions(bool prompt);
bool isSecureEventInputEnabled();

class ObserverRef;  // the implementation's AXObserverRef

class Observer;
// The run loop source of an observer (AXObserverGetRunLoopSource).
class ObserverSource {
 public:
  explicit ObserverSource(std::shared_ptr<ObserverRef> observer) : observer_(std::move(observer)) {}
  // CFRunLoopAddSource / CFRunLoopRemoveSource in the common modes. The loop must outlive
  // the source's stay in it (the main run loop always does).
  void addTo(RunLoop& loop) const;
  void removeFrom(RunLoop& loop) const;

 private:
  std::shared_ptr<ObserverRef> observer_;
};

// An AXObserverRef for one process. Copies share one observer; the last copy releases it,
// which ends its notifications. An exception out of the callback goes no further than the seam.
class Observer {
 public:
  using Callback = std::function<void(const Observer& observer, const Element& element,
                                      std::string_view notification)>;
  struct Created;

  // AXObserverCreate; illegalArgument for an empty callback.
  static Created create(std::int32_t pid, Callback callback);

  // AXObserverAddNotification / AXObserverRemoveNotification, without a context.
  AXError addNotification(const Element& element, std::string_view notification) const;
  AXError removeNotification(const Element& element, std::string_view notification) const;
  ObserverSource runLoopSource() const;

  explicit Observer(std::shared_ptr<ObserverRef> ref) : ref_(std::move(ref)) {}

 private:
  std::shared_ptr<ObserverRef> ref_;
};

struct Observer::Created {
  AXError error = AXError::failure;
  std::optional<Observer> observer;  // present on success
};

}  // namespace platform::ax
