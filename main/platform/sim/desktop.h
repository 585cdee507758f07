// The simulated desktop: one process-wide state behind one lock.
// Any thread may call withState(); callers must not call back into the helper (taps,
// notifications, main queue waits) while holding the state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/activity_model.h"
#include "platform/sim/pasteboard_model.h"
#include "platform/sim/synthetic_input.h"

namespace platform::ax {
class ObserverRef;  // sim/ax_observers.h
}  // namespace platform::ax
namespace platform::workspace {
struct NotificationRegistration;  // sim/workspace_events.h
}  // namespace platform::workspace

namespace sim {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Point {
  double x = 0, y = 0;
};

struct TextRange {
  std::int64_t location = 0, length = 0;
};

struct MenuCommand {
  std::u16string character;
  std::int64_t modifiers = 0;
  bool enabled = true;
};

// A process-unique number for every element made, the seed of its stable hash.
std::uint64_t nextElementSerial();

// What an element does with a set of "AXSelectedText" it accepts (it must be "settable"):
// replace the selection as the platform documents, or report success and insert nothing, or
// insert at the end of its text instead of at the caret (toolkits seen doing both).
enum class SelectedTextSetting { replaceSelection, ignore, appendAtEnd };

struct Element {
  std::string id;
  std::uint64_t serial = nextElementSerial();
  std::int32_t pid = 0;
  std::string role, subrole, title, url;
  std::optional<std::u16string> value;
  std::optional<TextRange> selection;
  std::optional<Rect> frame;
  std::optional<TextRange> visibleRange;
  std::optional<std::u16string> markerText;
  std::optional<MenuCommand> menuCommand;
  std::optional<bool> enabled, hidden;
  std::optional<std::uint64_t> hash;
  std::vector<std::string> settable;
  SelectedTextSetting selectedTextSetting = SelectedTextSetting::replaceSelection;
  nlohmann::json attributes = nlohmann::json::object();  // name -> value form or {"error": code}
  double layer = 0, alpha = 1;                           // windows only
  std::weak_ptr<Element> parent;
  std::vector<std::shared_ptr<Element>> children;
};

struct PasteBehaviour {
  enum class Mode { insert, ignore };
  Mode mode = Mode::insert;
  double delayMs = 20;
};

struct Application {
  std::int32_t pid = 0;
  std::string bundleId, name;
  bool hung = false;
  // Pastes under way: from the Command-V until the pasteboard has handed over the data, the
  // application's main thread is blocked in that read and answers no accessibility call.
  int awaitingPasteData = 0;
  // Builds its accessibility tree only once asked: its focused element reads as kAXErrorNoValue
  // until AXManualAccessibility was set to true on its application element.
  bool manualAccessibility = false;
  bool manualAccessibilitySet = false;
  PasteBehaviour paste;
  std::shared_ptr<Element> menuBar;
  std::vector<std::shared_ptr<Element>> windows;
  std::string focusedId;  // this application's own focused element; empty: none

  // Whether an accessibility message to it gets no answer before its time-out.
  bool answersNothing() const { return hung || awaitingPasteData > 0; }
};

// How the window server treats event taps: refuse to create them, take long to create them
// (in real time, as a busy system would), and how long a callback may run before its tap is
// disabled with the time-out notification.
struct EventTapSettings {
  bool createFails = false;
  double installDelayMs = 0;
  double timeoutMs = 1000;
};

struct Microphone {
  std::string status = "not-determined";  // "not-determined", "granted", "denied", "restricted"
  std::string answer = "granted";         // how a prompt is answered
};

// The Dock is running while the scene has a "dock"; its application element and process.
inline constexpr std::int32_t kDockPid = 90;
inline constexpr const char* kDockBundleId = "com.apple.dock";

// What a desktop description sets; "load" replaces all of it at once.
struct Scene {
  bool trusted = true;
  bool secureInput = false;
  std::optional<std::int32_t> secureInputPid;  // who holds secure input, when the system says
  std::string keyboardLayout = "us";           // see keyboard_layouts.h
  Microphone microphone;
  Point pointer;
  std::optional<Rect> dock;
  nlohmann::json pasteboard = nlohmann::json::array();  // items as loaded; the pasteboard owns them
  std::vector<Application> apps;                        // front to back
  std::optional<std::int32_t> frontmostPid;
  // Front-to-back {"pid", "layer", "alpha", "bounds"} entries as given, malformed ones included;
  // JSON null: the window server gives no list; absent: derived from the applications' windows.
  std::optional<nlohmann::json> windowList;
  std::map<std::string, std::weak_ptr<Element>> index;  // element id -> element
  EventTapSettings eventTaps;

  Application* app(std::int32_t pid);
  const Application* app(std::int32_t pid) const;
  std::shared_ptr<Element> element(const std::string& id) const;
  // The system-wide focused element: the frontmost application's own; null when none.
  std::shared_ptr<Element> focusedElement() const;
  // The focused element `pid` keeps, frontmost or not.
  std::shared_ptr<Element> focusedElementOf(std::int32_t pid) const;
};

// Everything the desktop holds. Platform objects the helper creates (taps, observers,
// pasteboard providers) live beside the scene so that "load" leaves them in place.
struct TapRecord;  // sim/event_taps.h

struct DesktopState {
  Scene scene;
  bool emptyEventFails = false;  // CGEventCreate(NULL) answers nothing (in-process tests)
  std::vector<std::string> openedUrls;
  std::map<std::int32_t, std::vector<nlohmann::json>> receivedKeys;  // per pid, key events received
  PasteboardModel pasteboard;  // "load" replaces its items with the scene's "pasteboard"
  SyntheticInput syntheticInput;
  Activities activities;
  // The time-out of elements given none of their own; setting it on the system-wide element
  // changes it, as on the platform.
  double defaultMessagingTimeout = 6.0;
  // Tests' hook, called after every accessibility read on the reading thread, outside the lock.
  std::function<void(std::string_view attribute)> afterAccessibilityRead;
  // Tests' hook, called after every read of pasteboard item data ("dataForType") and every
  // clearContents ("clearContents"), on the calling thread, outside the lock.
  std::function<void(std::string_view call)> afterPasteboardCall;
  std::vector<std::shared_ptr<TapRecord>> eventTaps;  // in creation order
  std::uint64_t nextTapSequence = 0;
  // Accessibility observers and activation observers the helper holds; an entry whose handle
  // was released is skipped and dropped.
  std::vector<std::weak_ptr<platform::ax::ObserverRef>> axObservers;
  std::vector<std::weak_ptr<platform::workspace::NotificationRegistration>> activationObservers;
  // Each successful setting of AXManualAccessibility to true, by pid, in order.
  std::vector<std::int32_t> manualAccessibilitySets;
  int trustPrompts = 0;       // system prompts shown for accessibility trust
  int microphonePrompts = 0;  // system prompts shown for the microphone
};

class Desktop {
 public:
  static Desktop& shared();
  Desktop() = default;
  ~Desktop();  // releases the helper's pasteboard providers while the state is still whole
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  template <class F>
  decltype(auto) withState(F&& body) {
    const std::lock_guard lock(mutex_);
    return body(state_);
  }

  // Replaces the whole desktop by a description in the desktop schema; throws on bad input.
  void load(const nlohmann::json& description);

 private:
  std::mutex mutex_;
  DesktopState state_;
};

// Replaces the element's selected range (clamped to its value; the end when it has no
// selection) by `text` and leaves the caret after it. The element must have a value.
void replaceSelection(Element& element, std::u16string_view text);

// Text fields accept a string or {"utf16": [units]}; throws std::invalid_argument otherwise.
std::u16string textFromJson(const nlohmann::json& value);
nlohmann::json textToJson(const std::u16string& text);
Rect rectFromJson(const nlohmann::json& value);
// "secureInputPid" (an integer pid or null) and "keyboardLayout"; throw std::invalid_argument.
std::optional<std::int32_t> secureInputPidFromJson(const nlohmann::json& value);
std::string keyboardLayoutFromJson(const nlohmann::json& value);

}  // namespace sim
