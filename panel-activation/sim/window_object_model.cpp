#include "window_object_model.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kestrio::panel_sim {

namespace {

[[noreturn]] void unrecognizedSelector(const Window& window, std::string_view selector) {
  std::fprintf(stderr, "-[%s %.*s]: unrecognized selector sent to instance %p\n",
               window.isa->name.c_str(), static_cast<int>(selector.size()), selector.data(),
               static_cast<const void*>(&window));
  std::abort();
}

}  // namespace

bool respondsToSelector(const Window& window, std::string_view selector) {
  for (const ObjcClass* cls = window.isa; cls != nullptr; cls = cls->superclass) {
    if (const auto answer = cls->answers.find(selector); answer != cls->answers.end()) {
      return answer->second;
    }
  }
  return false;
}

bool isKindOfClass(const Window& window, std::string_view className) {
  for (const ObjcClass* cls = window.isa; cls != nullptr; cls = cls->superclass) {
    if (cls->name == className) {
      return true;
    }
  }
  return false;
}

void sendBool(Window& window, std::string_view selector, bool value) {
  if (selector != WindowObjectModel::kSetPreventsActivation ||
      !respondsToSelector(window, selector)) {
    unrecognizedSelector(window, selector);
  }
  window.preventsActivation = value ? 1 : 0;
}

std::uint8_t sendReturningBool(const Window& window, std::string_view selector) {
  if (selector != WindowObjectModel::kPreventsActivation || !respondsToSelector(window, selector)) {
    unrecognizedSelector(window, selector);
  }
  return window.preventsActivation;
}

WindowObjectModel::WindowObjectModel() {
  classes_.push_back({"NSObject", nullptr, {}});
  defineClass("NSResponder", "NSObject");
  defineClass("NSWindow", "NSResponder",
              {{kSetPreventsActivation, true}, {kPreventsActivation, true}});
  defineClass("NSPanel", "NSWindow");
}

const ObjcClass& WindowObjectModel::defineClass(std::string_view name,
                                                std::string_view superclassName,
                                                std::map<std::string, bool, std::less<>> answers) {
  if (const ObjcClass* existing = findClass(name)) {
    return *existing;
  }
  return classes_.emplace_back(
      ObjcClass{std::string(name), findClass(superclassName), std::move(answers)});
}

const ObjcClass* WindowObjectModel::findClass(std::string_view name) const {
  for (const ObjcClass& cls : classes_) {
    if (cls.name == name) {
      return &cls;
    }
  }
  return nullptr;
}

Window& WindowObjectModel::addWindow(const ObjcClass& isa, std::uint64_t styleMask) {
  return windows_.emplace_back(Window{&isa, styleMask, 0});
}

View& WindowObjectModel::addView(Window* window) { return views_.emplace_back(View{window}); }

}  // namespace kestrio::panel_sim
