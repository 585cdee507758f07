// Quartz event taps. The C call-back gets the tap's context (its C++ call-back and options) as
// its user info; the context lives until the tap is invalidated and every run loop its source
// was added to has finished the call-out it may be in (SourceLoops).
#include "platform/event_taps.h"

#include <ApplicationServices/ApplicationServices.h>
#include <CoreFoundation/CoreFoundation.h>

#include <mutex>
#include <utility>

#include "platform/macos/cf_ref.h"
#include "platform/macos/run_loop_impl.h"
#include "platform/macos/source_loops.h"

namespace platform {

static_assert(static_cast<CGEventType>(EventType::null) == kCGEventNull);
static_assert(static_cast<CGEventType>(EventType::leftMouseDown) == kCGEventLeftMouseDown);
static_assert(static_cast<CGEventType>(EventType::leftMouseUp) == kCGEventLeftMouseUp);
static_assert(static_cast<CGEventType>(EventType::rightMouseDown) == kCGEventRightMouseDown);
static_assert(static_cast<CGEventType>(EventType::rightMouseUp) == kCGEventRightMouseUp);
static_assert(static_cast<CGEventType>(EventType::mouseMoved) == kCGEventMouseMoved);
static_assert(static_cast<CGEventType>(EventType::keyDown) == kCGEventKeyDown);
static_assert(static_cast<CGEventType>(EventType::keyUp) == kCGEventKeyUp);
static_assert(static_cast<CGEventType>(EventType::flagsChanged) == kCGEventFlagsChanged);
static_assert(static_cast<CGEventType>(EventType::otherMouseDown) == kCGEventOtherMouseDown);
static_assert(static_cast<CGEventType>(EventType::otherMouseUp) == kCGEventOtherMouseUp);
static_assert(static_cast<CGEventType>(EventType::tapDisabledByTimeout) ==
              kCGEventTapDisabledByTimeout);
static_assert(static_cast<CGEventType>(EventType::tapDisabledByUserInput) ==
              kCGEventTapDisabledByUserInput);
static_assert(static_cast<CGEventField>(EventField::keyboardEventAutorepeat) ==
              kCGKeyboardEventAutorepeat);
static_assert(static_cast<CGEventField>(EventField::keyboardEventKeycode) ==
              kCGKeyboardEventKeycode);
static_assert(static_cast<CGEventField>(EventField::eventSourceUserData) == kCGEventSourceUserData);

// The event a call-back receives, borrowed from the window server for the call.
struct EventRecord {
  CGEventRef event = nullptr;  // what the tap-disabled notifications carry is not documented
};

std::int64_t Event::integerValueField(EventField field) const {
  if (record_->event == nullptr) return 0;
  return CGEventGetIntegerValueField(record_->event, static_cast<CGEventField>(field));
}

EventFlags Event::flags() const {
  return record_->event == nullptr ? 0 : CGEventGetFlags(record_->event);
}

EventLocation Event::location() const {
  if (record_->event == nullptr) return {};
  const CGPoint point = CGEventGetLocation(record_->event);
  return {point.x, point.y};
}

namespace {

struct TapContext {
  EventTap::Callback callback;
  TapOptions options;
};

// An active tap drops an event by returning null; a listen-only tap's answer is ignored. The
// window server's C code calls this, so nothing may unwind out of it: whatever the call-back
// throws (a C++ exception or, caught the same way, an NSException) leaves the event unchanged.
// The tap's thread lives as long as the tap, so each call-out drains its own pool.
CGEventRef trampoline(CGEventTapProxy, CGEventType type, CGEventRef event, void* userInfo) {
  @autoreleasepool {
    try {
      const auto& context = *static_cast<const TapContext*>(userInfo);
      const EventRecord record{event};
      const TapResult result = context.callback(static_cast<EventType>(type), Event(record));
      return result == TapResult::drop && context.options == TapOptions::defaultFilter ? nullptr
                                                                                       : event;
    } catch (...) {
      return event;
    }
  }
}

CGEventTapLocation cgLocation(TapLocation location) {
  switch (location) {
    case TapLocation::hid:
      return kCGHIDEventTap;
    case TapLocation::session:
      return kCGSessionEventTap;
    case TapLocation::annotatedSession:
      return kCGAnnotatedSessionEventTap;
  }
  return kCGSessionEventTap;
}

}  // namespace

// The tap's CFMachPort and its one run loop source. The last handle invalidates the port, which
// also invalidates the source.
class TapRef {
 public:
  TapRef(macos::CfRef<CFMachPortRef> port, std::shared_ptr<const TapContext> context)
      : port_(std::move(port)), context_(std::move(context)) {}
  ~TapRef() {
    CFMachPortInvalidate(port_.get());
    loops_.releaseAfterCallOuts(std::move(context_));
  }
  TapRef(const TapRef&) = delete;
  TapRef& operator=(const TapRef&) = delete;

  CFMachPortRef port() const { return port_.get(); }
  // Created on first use; null when the system refuses.
  CFRunLoopSourceRef source() {
    const std::lock_guard guard(mutex_);
    if (!source_) {
      source_ = macos::CfRef<CFRunLoopSourceRef>::adopt(
          CFMachPortCreateRunLoopSource(kCFAllocatorDefault, port_.get(), 0));
    }
    return source_.get();
  }
  macos::SourceLoops& loops() { return loops_; }

 private:
  const macos::CfRef<CFMachPortRef> port_;
  std::shared_ptr<const TapContext> context_;
  std::mutex mutex_;
  macos::CfRef<CFRunLoopSourceRef> source_;
  macos::SourceLoops loops_;
};

void EventTapSource::addTo(const std::shared_ptr<RunLoop>& loop) const {
  const CFRunLoopSourceRef source = tap_->source();
  if (source == nullptr) return;
  tap_->loops().add(RunLoopImpl::of(*loop));
  CFRunLoopAddSource(RunLoopImpl::of(*loop), source, kCFRunLoopCommonModes);
}

void EventTapSource::removeFrom(const std::shared_ptr<RunLoop>& loop) const {
  const CFRunLoopSourceRef source = tap_->source();
  if (source != nullptr)
    CFRunLoopRemoveSource(RunLoopImpl::of(*loop), source, kCFRunLoopCommonModes);
}

// Apple's page of CGEventTapCreate says only the root user may tap at the HID location; the
// system gives that location, and every active tap, to a process the user trusts under
// Accessibility, and a listen-only tap to one allowed Input Monitoring. That is observed
// behaviour, not documented; a refusal comes back as nullopt either way.
std::optional<EventTap> EventTap::create(TapLocation location, TapPlacement placement,
                                         TapOptions options, EventMask mask, Callback callback) {
  if (!callback) return std::nullopt;
  auto context = std::make_shared<const TapContext>(TapContext{std::move(callback), options});
  auto port = macos::CfRef<CFMachPortRef>::adopt(CGEventTapCreate(
      cgLocation(location),
      placement == TapPlacement::headInsert ? kCGHeadInsertEventTap : kCGTailAppendEventTap,
      options == TapOptions::defaultFilter ? kCGEventTapOptionDefault : kCGEventTapOptionListenOnly,
      mask, &trampoline, const_cast<TapContext*>(context.get())));
  if (!port) return std::nullopt;
  return EventTap(std::make_shared<TapRef>(std::move(port), std::move(context)));
}

EventTapSource EventTap::createRunLoopSource() const {
  tap_->source();
  return EventTapSource(tap_);
}

void EventTap::enable(bool enabled) const { CGEventTapEnable(tap_->port(), enabled); }

bool EventTap::isEnabled() const { return CGEventTapIsEnabled(tap_->port()); }

void EventTap::invalidate() const { CFMachPortInvalidate(tap_->port()); }

bool EventTap::isValid() const { return CFMachPortIsValid(tap_->port()); }

// A Quartz tap can drop any event it sees.
// Accessibility withdrawn leaves the port valid but starves it (docs/macos.md).
bool EventTap::starvedWithoutTrust() { return true; }

void EventTap::setSwallowableBindings(std::vector<std::vector<std::int64_t>>) const {}

}  // namespace platform
