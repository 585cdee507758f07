// Simulated windowing objects: classes that answer `respondsToSelector:`, windows and views.
// Whoever builds the scene owns the model and everything in it; pointers into it stay valid for
// the model's lifetime. Not thread-safe: used only on the script thread that owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestrio::panel_sim {

struct ObjcClass {
  std::string name;
  const ObjcClass* superclass = nullptr;
  // What this class says to `respondsToSelector:`; a selector it does not mention is asked of
  // the superclass, as an override of that method would.
  std::map<std::string, bool, std::less<>> answers;
};

// Marks that let the plug-in tell a simulated object from any other bytes a handle may point at.
inline constexpr std::uint64_t kWindowTag = 0x6b65737472696f57;  // "kestrioW"
inline constexpr std::uint64_t kViewTag = 0x6b65737472696f56;    // "kestrioV"

struct Window {
  const ObjcClass* isa = nullptr;
  std::uint64_t styleMask = 0;
  // The byte `_preventsActivation` answers with.
  std::uint8_t preventsActivation = 0;
  std::uint64_t tag = kWindowTag;
};

struct View {
  Window* window = nullptr;  // null when the view is not in a window
  std::uint64_t tag = kViewTag;
};

bool respondsToSelector(const Window& window, std::string_view selector);
bool isKindOfClass(const Window& window, std::string_view className);

// Messages the simulated windows implement. Like the real runtime, a message the window does not
// respond to ends the process: callers must ask `respondsToSelector` first.
void sendBool(Window& window, std::string_view selector, bool value);
std::uint8_t sendReturningBool(const Window& window, std::string_view selector);

class WindowObjectModel {
 public:
  static constexpr const char* kSetPreventsActivation = "_setPreventsActivation:";
  static constexpr const char* kPreventsActivation = "_preventsActivation";

  // Starts with "NSObject", "NSResponder", "NSWindow" (which has both private methods) and
  // "NSPanel".
  WindowObjectModel();

  // The class named `name`, defined under `superclassName` if it does not exist yet.
  const ObjcClass& defineClass(std::string_view name, std::string_view superclassName,
                               std::map<std::string, bool, std::less<>> answers = {});
  const ObjcClass* findClass(std::string_view name) const;

  Window& addWindow(const ObjcClass& isa, std::uint64_t styleMask);
  View& addView(Window* window);

 private:
  // Deques keep addresses stable as objects are added.
  std::deque<ObjcClass> classes_;
  std::deque<Window> windows_;
  std::deque<View> views_;
};

}  // namespace kestrio::panel_sim
