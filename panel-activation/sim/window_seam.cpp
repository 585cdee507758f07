// The window seam on the simulated object model: a view pointer is a `panel_sim::View*`.
#include "window_seam.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>

#include "window_object_model.h"

namespace kestrio::panel_activation::window_seam {

namespace {
panel_sim::Window& simWindow(Window window) {
  return *static_cast<panel_sim::Window*>(window.object);
}

// Copies `size` bytes from `address` in this process; false, without a fault, where the range
// is not readable memory: a handle's bytes may be anything.
bool readOwnMemory(const void* address, void* into, std::size_t size) {
  iovec local{into, size};
  iovec remote{const_cast<void*>(address), size};
  return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}
}  // namespace

// A worker's script thread is another thread of the same process.
bool isMainThread() { return gettid() == getpid(); }

bool isView(void* view) {
  panel_sim::View copy;
  if (!readOwnMemory(view, &copy, sizeof copy) || copy.tag != panel_sim::kViewTag) {
    return false;
  }
  if (copy.window == nullptr) {
    return true;
  }
  std::uint64_t windowTag = 0;
  return readOwnMemory(
             reinterpret_cast<const std::byte*>(copy.window) + offsetof(panel_sim::Window, tag),
             &windowTag, sizeof windowTag) &&
         windowTag == panel_sim::kWindowTag;
}

std::string unknownViewMessage() {
  return "native window handle is not a view this platform can reach: on Linux only the "
         "simulated windows of the project's tests resolve";
}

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
