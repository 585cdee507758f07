// The window seam on the simulated object model: a view pointer is a `panel_sim::View*`.
#include "window_seam.h"

#include <unistd.h>

#include "window_object_model.h"

namespace kestrio::panel_activation::window_seam {

namespace {
panel_sim::Window& simWindow(Window window) {
  return *static_cast<panel_sim::Window*>(window.object);
}
}  // namespace

// A worker's script thread is another thread of the same process.
bool isMainThread() { return gettid() == getpid(); }

std::optional<Window> windowOfView(void* view) {
  panel_sim::Window* window = static_cast<panel_sim::View*>(view)->window;
  if (window == nullptr) {
    return std::nullopt;
  }
  return Window{window};
}

bool respondsToSelector(Window window, const char* selectorName) {
  return panel_sim::respondsToSelector(simWindow(window), selectorName);
}

void sendBool(Window window, const char* selectorName, bool value) {
  panel_sim::sendBool(simWindow(window), selectorName, value);
}

std::uint8_t sendReturningBool(Window window, const char* selectorName) {
  return panel_sim::sendReturningBool(simWindow(window), selectorName);
}

std::uint64_t styleMask(Window window) { return simWindow(window).styleMask; }

bool isKindOfPanel(Window window) { return panel_sim::isKindOfClass(simWindow(window), "NSPanel"); }

std::string className(Window window) { return simWindow(window).isa->name; }

}  // namespace kestrio::panel_activation::window_seam
