// The accessibility interface: AXUIElement reads, AXObserver, trust, secure event input.
// Values cross the seam as the seam's types, converted from and to CF types by CFGetTypeID.
#include "platform/accessibility.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstring>
#include <utility>

#include "platform/macos/cf_collections.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/cf_string.h"
#include "platform/macos/run_loop_impl.h"
#include "platform/macos/source_loops.h"

namespace platform::ax {

static_assert(static_cast<::AXError>(AXError::success) == kAXErrorSuccess);
static_assert(static_cast<::AXError>(AXError::failure) == kAXErrorFailure);
static_assert(static_cast<::AXError>(AXError::illegalArgument) == kAXErrorIllegalArgument);
static_assert(static_cast<::AXError>(AXError::invalidUIElement) == kAXErrorInvalidUIElement);
static_assert(static_cast<::AXError>(AXError::invalidUIElementObserver) ==
              kAXErrorInvalidUIElementObserver);
static_assert(static_cast<::AXError>(AXError::cannotComplete) == kAXErrorCannotComplete);
static_assert(static_cast<::AXError>(AXError::attributeUnsupported) ==
              kAXErrorAttributeUnsupported);
static_assert(static_cast<::AXError>(AXError::actionUnsupported) == kAXErrorActionUnsupported);
static_assert(static_cast<::AXError>(AXError::notificationUnsupported) ==
              kAXErrorNotificationUnsupported);
static_assert(static_cast<::AXError>(AXError::notImplemented) == kAXErrorNotImplemented);
static_assert(static_cast<::AXError>(AXError::notificationAlreadyRegistered) ==
              kAXErrorNotificationAlreadyRegistered);
static_assert(static_cast<::AXError>(AXError::notificationNotRegistered) ==
              kAXErrorNotificationNotRegistered);
static_assert(static_cast<::AXError>(AXError::apiDisabled) == kAXErrorAPIDisabled);
static_assert(static_cast<::AXError>(AXError::noValue) == kAXErrorNoValue);
static_assert(static_cast<::AXError>(AXError::parameterizedAttributeUnsupported) ==
              kAXErrorParameterizedAttributeUnsupported);
static_assert(static_cast<::AXError>(AXError::notEnoughPrecision) == kAXErrorNotEnoughPrecision);

// One retained AXUIElementRef; copies of an Element share it.
class ElementRef {
 public:
  explicit ElementRef(macos::CfRef<AXUIElementRef> element) : element(std::move(element)) {}
  const macos::CfRef<AXUIElementRef> element;
};

namespace {

using macos::CfRef;

AXError fromPlatform(::AXError error) { return static_cast<AXError>(error); }

Element elementOf(CfRef<AXUIElementRef> element) {
  return Element(std::make_shared<const ElementRef>(std::move(element)));
}

AXUIElementRef platformElement(const Element& element) {
  return element.ref() ? element.ref()->element.get() : nullptr;
}

template <class T>
std::vector<std::uint8_t> bytesOf(const T& value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

Value fromAXValue(AXValueRef value) {
  const AXValueType type = AXValueGetType(value);
  switch (type) {
    case kAXValueTypeCGPoint: {
      CGPoint point{};
      AXValueGetValue(value, type, &point);
      return Point{point.x, point.y};
    }
    case kAXValueTypeCGSize: {
      CGSize size{};
      AXValueGetValue(value, type, &size);
      return Size{size.width, size.height};
    }
    case kAXValueTypeCFRange: {
      CFRange range{};
      AXValueGetValue(value, type, &range);
      return Range{range.location, range.length};
    }
    case kAXValueTypeCGRect: {
      CGRect rect{};
      AXValueGetValue(value, type, &rect);
      return OtherAXValue{static_cast<std::int32_t>(type), bytesOf(rect)};
    }
    case kAXValueTypeAXError: {
      ::AXError error = kAXErrorSuccess;
      AXValueGetValue(value, type, &error);
      return OtherAXValue{static_cast<std::int32_t>(type), bytesOf(error)};
    }
    default:  // a type this code does not know the size of
      return OtherAXValue{static_cast<std::int32_t>(type), {}};
  }
}

bool isFileUrl(CFURLRef url) {
  const auto scheme = CfRef<CFStringRef>::adopt(CFURLCopyScheme(url));
  return scheme && CFStringCompare(scheme.get(), CFSTR("file"), kCFCompareCaseInsensitive) ==
                       kCFCompareEqualTo;
}

// The seam's form of a CF object the platform handed over (not null).
Value fromCf(CFTypeRef value) {
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return macos::utf16String(static_cast<CFStringRef>(value));
  if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  if (type == CFNumberGetTypeID()) {
    double number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &number);
    return Number{number};
  }
  if (type == AXUIElementGetTypeID()) {
    return elementOf(CfRef<AXUIElementRef>::retain(static_cast<AXUIElementRef>(value)));
  }
  if (type == CFArrayGetTypeID()) {
    Array items;
    for (const CFTypeRef item : macos::arrayItems(static_cast<CFArrayRef>(value))) {
      items.push_back(fromCf(item));
    }
    return items;
  }
  if (type == AXValueGetTypeID()) return fromAXValue(static_cast<AXValueRef>(value));
  if (type == CFURLGetTypeID()) {
    const auto url = static_cast<CFURLRef>(value);
    const auto absolute = CfRef<CFURLRef>::adopt(CFURLCopyAbsoluteURL(url));
    return Url{absolute ? macos::utf8String(CFURLGetString(absolute.get())) : std::string(),
               isFileUrl(url)};
  }
  if (type == AXTextMarkerRangeGetTypeID()) {
    return TextMarkerRange{std::shared_ptr<const void>(CFRetain(value), &CFRelease)};
  }
  if (type == CFAttributedStringGetTypeID()) {
    return AttributedString{
        macos::utf16String(CFAttributedStringGetString(static_cast<CFAttributedStringRef>(value)))};
  }
  if (type == CFDataGetTypeID()) {
    const auto data = static_cast<CFDataRef>(value);
    const UInt8* bytes = CFDataGetBytePtr(data);
    return Data{std::vector<std::uint8_t>(bytes, bytes + CFDataGetLength(data))};
  }
  if (type == CFDictionaryGetTypeID()) {
    Dictionary entries;
    for (const auto& [key, item] : macos::dictionaryEntries(static_cast<CFDictionaryRef>(value))) {
      entries.entries.emplace_back(fromCf(key), fromCf(item));
    }
    return entries;
  }
  return OtherType{static_cast<std::uint64_t>(type)};
}

Read readOf(::AXError error, CfRef<CFTypeRef> value) {
  Read read{fromPlatform(error), std::nullopt};
  if (error == kAXErrorSuccess && value) read.value = fromCf(value.get());
  return read;
}

template <class T>
CfRef<CFTypeRef> axValue(AXValueType type, const T& value) {
  return CfRef<CFTypeRef>::adopt(AXValueCreate(type, &value));
}

// The CF form of a parameter or of a value to set; empty for the kinds that only reads yield
// (URLs, attributed strings, values of other types) or when a part cannot be made.
CfRef<CFTypeRef> toCf(const Value& value);

CfRef<CFTypeRef> arrayToCf(const Array& items) {
  std::vector<CfRef<CFTypeRef>> converted;
  for (const auto& item : items) {
    converted.push_back(toCf(item));
    if (!converted.back()) return {};
  }
  return macos::makeArray(converted);
}

CfRef<CFTypeRef> dictionaryToCf(const Dictionary& dictionary) {
  std::vector<std::pair<CfRef<CFTypeRef>, CfRef<CFTypeRef>>> converted;
  for (const auto& [key, value] : dictionary.entries) {
    converted.emplace_back(toCf(key), toCf(value));
    if (!converted.back().first || !converted.back().second) return {};
  }
  return macos::makeDictionary(converted);
}

CfRef<CFTypeRef> toCf(const Value& value) {
  if (const auto* string = value.get<std::u16string>()) {
    return macos::cfString(*string);
  }
  if (const auto* flag = value.get<bool>()) {
    return CfRef<CFTypeRef>::retain(*flag ? kCFBooleanTrue : kCFBooleanFalse);
  }
  if (const auto* number = value.get<Number>()) {
    return CfRef<CFTypeRef>::adopt(
        CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &number->value));
  }
  if (const auto* element = value.get<Element>()) {
    return CfRef<CFTypeRef>::retain(platformElement(*element));
  }
  if (const auto* items = value.get<Array>()) return arrayToCf(*items);
  if (const auto* range = value.get<Range>()) {
    return axValue(kAXValueTypeCFRange, CFRangeMake(range->location, range->length));
  }
  if (const auto* point = value.get<Point>()) {
    return axValue(kAXValueTypeCGPoint, CGPoint{point->x, point->y});
  }
  if (const auto* size = value.get<Size>()) {
    return axValue(kAXValueTypeCGSize, CGSize{size->width, size->height});
  }
  if (const auto* markers = value.get<TextMarkerRange>()) {
    return CfRef<CFTypeRef>::retain(markers->data.get());
  }
  if (const auto* data = value.get<Data>()) {
    return CfRef<CFTypeRef>::adopt(CFDataCreate(kCFAllocatorDefault, data->bytes.data(),
                                                static_cast<CFIndex>(data->bytes.size())));
  }
  if (const auto* dictionary = value.get<Dictionary>()) return dictionaryToCf(*dictionary);
  return {};
}

}  // namespace

bool Element::operator==(const Element& other) const {
  const AXUIElementRef mine = platformElement(*this);
  const AXUIElementRef theirs = platformElement(other);
  if (mine == nullptr || theirs == nullptr) return mine == theirs;
  return CFEqual(mine, theirs) != 0;
}

std::uint64_t Element::hash() const {
  const AXUIElementRef element = platformElement(*this);
  return element == nullptr ? 0 : CFHash(element);
}

Element systemWideElement() {
  return elementOf(CfRef<AXUIElementRef>::adopt(AXUIElementCreateSystemWide()));
}

Element applicationElement(std::int32_t pid) {
  return elementOf(CfRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(pid)));
}

AXError setMessagingTimeout(const Element& element, float seconds) {
  const AXUIElementRef target = platformElement(element);
  if (target == nullptr) return AXError::illegalArgument;
  return fromPlatform(AXUIElementSetMessagingTimeout(target, seconds));
}

Read copyAttributeValue(const Element& element, std::string_view attribute) {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(attribute);
  if (target == nullptr || !name) return Read{AXError::illegalArgument, std::nullopt};
  CFTypeRef value = nullptr;
  const ::AXError error = AXUIElementCopyAttributeValue(target, name.get(), &value);
  return readOf(error, CfRef<CFTypeRef>::adopt(value));
}

Read copyAttributeValues(const Element& element, std::string_view attribute, std::int64_t index,
                         std::int64_t maxCount) {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(attribute);
  if (target == nullptr || !name) return Read{AXError::illegalArgument, std::nullopt};
  CFArrayRef values = nullptr;
  const ::AXError error =
      AXUIElementCopyAttributeValues(target, name.get(), index, maxCount, &values);
  return readOf(error, CfRef<CFTypeRef>::adopt(values));
}

Read copyParameterizedAttributeValue(const Element& element, std::string_view attribute,
                                     const Value& parameter) {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(attribute);
  const auto cfParameter = toCf(parameter);
  if (target == nullptr || !name || !cfParameter) {
    return Read{AXError::illegalArgument, std::nullopt};
  }
  CFTypeRef value = nullptr;
  const ::AXError error =
      AXUIElementCopyParameterizedAttributeValue(target, name.get(), cfParameter.get(), &value);
  return readOf(error, CfRef<CFTypeRef>::adopt(value));
}

AXError setAttributeValue(const Element& element, std::string_view attribute, const Value& value) {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(attribute);
  const auto cfValue = toCf(value);
  if (target == nullptr || !name || !cfValue) return AXError::illegalArgument;
  return fromPlatform(AXUIElementSetAttributeValue(target, name.get(), cfValue.get()));
}

std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(attribute);
  if (target == nullptr || !name) return std::nullopt;
  Boolean settable = false;
  if (AXUIElementIsAttributeSettable(target, name.get(), &settable) != kAXErrorSuccess) {
    return std::nullopt;
  }
  return settable != 0;
}

Read copyElementAtPosition(const Element& root, float x, float y) {
  const AXUIElementRef target = platformElement(root);
  if (target == nullptr) return Read{AXError::illegalArgument, std::nullopt};
  AXUIElementRef found = nullptr;
  const ::AXError error = AXUIElementCopyElementAtPosition(target, x, y, &found);
  auto owned = CfRef<AXUIElementRef>::adopt(found);
  Read read{fromPlatform(error), std::nullopt};
  if (error == kAXErrorSuccess && owned) read.value = elementOf(std::move(owned));
  return read;
}

// What AXUIElementGetPid answers for the system-wide element is not documented; an error gives
// nullopt.
std::optional<std::int32_t> pid(const Element& element) {
  const AXUIElementRef target = platformElement(element);
  pid_t found = 0;
  if (target == nullptr || AXUIElementGetPid(target, &found) != kAXErrorSuccess) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(found);
}

bool isProcessTrusted() { return AXIsProcessTrusted() != 0; }

bool isProcessTrustedWithOptions(bool prompt) {
  std::vector<std::pair<CfRef<CFTypeRef>, CfRef<CFTypeRef>>> option;
  option.emplace_back(CfRef<CFTypeRef>::retain(kAXTrustedCheckOptionPrompt),
                      CfRef<CFTypeRef>::retain(prompt ? kCFBooleanTrue : kCFBooleanFalse));
  return AXIsProcessTrustedWithOptions(macos::makeDictionary(option).get()) != 0;
}

bool isSecureEventInputEnabled() { return IsSecureEventInputEnabled() != 0; }

// ---- Observers ----

namespace {

// What the C call-back reaches through its refcon. `self` is set before any notification is
// registered and never changes.
struct ObserverContext {
  Observer::Callback callback;
  std::weak_ptr<ObserverRef> self;
};

// A notification for an observer whose last handle is gone is not delivered. Called from the
// run loop's C code: an exception out of the call-back (C++ or NSException) ends here.
void observerTrampoline(AXObserverRef, AXUIElementRef element, CFStringRef notification,
                        void* refcon) {
  @autoreleasepool {
    try {
      const auto& context = *static_cast<const ObserverContext*>(refcon);
      const auto self = context.self.lock();
      if (!self) return;
      context.callback(Observer(self), elementOf(CfRef<AXUIElementRef>::retain(element)),
                       macos::utf8String(notification));
    } catch (...) {
    }
  }
}

}  // namespace

// The AXObserverRef and the context its call-backs use. The last handle invalidates the
// observer's run loop source, so no new call-out starts, and the context goes once every run
// loop the source was added to has finished the call-out it may be in.
class ObserverRef {
 public:
  ObserverRef(CfRef<AXObserverRef> observer, std::shared_ptr<const ObserverContext> context)
      : observer_(std::move(observer)), context_(std::move(context)) {}
  ~ObserverRef() {
    if (const CFRunLoopSourceRef own = source()) CFRunLoopSourceInvalidate(own);
    loops_.releaseAfterCallOuts(std::move(context_));
  }
  ObserverRef(const ObserverRef&) = delete;
  ObserverRef& operator=(const ObserverRef&) = delete;

  AXObserverRef observer() const { return observer_.get(); }
  void* refcon() const { return const_cast<ObserverContext*>(context_.get()); }
  CFRunLoopSourceRef source() const { return AXObserverGetRunLoopSource(observer_.get()); }
  macos::SourceLoops& loops() { return loops_; }

 private:
  const CfRef<AXObserverRef> observer_;
  std::shared_ptr<const ObserverContext> context_;
  macos::SourceLoops loops_;
};

Observer::Created Observer::create(std::int32_t pid, Callback callback) {
  if (!callback) return {AXError::illegalArgument, std::nullopt};
  AXObserverRef created = nullptr;
  const ::AXError error = AXObserverCreate(pid, &observerTrampoline, &created);
  auto observer = CfRef<AXObserverRef>::adopt(created);
  if (error != kAXErrorSuccess || !observer) {
    return {error == kAXErrorSuccess ? AXError::failure : fromPlatform(error), std::nullopt};
  }
  auto context = std::make_shared<ObserverContext>();
  context->callback = std::move(callback);
  auto ref = std::make_shared<ObserverRef>(std::move(observer), context);
  context->self = ref;
  return {AXError::success, Observer(std::move(ref))};
}

AXError Observer::addNotification(const Element& element, std::string_view notification) const {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(notification);
  if (target == nullptr || !name) return AXError::illegalArgument;
  return fromPlatform(
      AXObserverAddNotification(ref_->observer(), target, name.get(), ref_->refcon()));
}

AXError Observer::removeNotification(const Element& element, std::string_view notification) const {
  const AXUIElementRef target = platformElement(element);
  const auto name = macos::cfString(notification);
  if (target == nullptr || !name) return AXError::illegalArgument;
  return fromPlatform(AXObserverRemoveNotification(ref_->observer(), target, name.get()));
}

ObserverSource Observer::runLoopSource() const { return ObserverSource(ref_); }

void ObserverSource::addTo(RunLoop& loop) const {
  const CFRunLoopSourceRef source = observer_->source();
  if (source == nullptr) return;
  observer_->loops().add(RunLoopImpl::of(loop));
  CFRunLoopAddSource(RunLoopImpl::of(loop), source, kCFRunLoopCommonModes);
}

void ObserverSource::removeFrom(RunLoop& loop) const {
  const CFRunLoopSourceRef source = observer_->source();
  if (source != nullptr)
    CFRunLoopRemoveSource(RunLoopImpl::of(loop), source, kCFRunLoopCommonModes);
}

}  // namespace platform::ax
