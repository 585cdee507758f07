// The window seam on the Objective-C runtime and AppKit. Objects are borrowed from the caller's
// view for the duration of one plug-in call, so nothing is retained here. The script thread may
// have no autorelease pool of its own, hence the local pools around temporary strings.
#include "window_seam.h"

#import <AppKit/AppKit.h>
#include <objc/message.h>

namespace kestrio::panel_activation::window_seam {

namespace {

NSWindow* nsWindow(Window window) { return (__bridge NSWindow*)window.object; }

// NSSelectorFromString takes no nil; a name that is not UTF-8 names no selector.
SEL selectorNamed(const char* name) {
  NSString* string = [NSString stringWithUTF8String:name];
  return string != nil ? NSSelectorFromString(string) : nullptr;
}

// Compares pointers only: nothing is sent to `view` before it is found among the app's views.
bool isInTree(NSView* root, const void* view) {
  if ((__bridge const void*)root == view) {
    return true;
  }
  NSArray<NSView*>* subviews = root.subviews;
  for (NSUInteger index = 0; index < subviews.count; ++index) {
    if (isInTree([subviews objectAtIndex:index], view)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool isView(void* view) {
  @autoreleasepool {
    NSArray<NSWindow*>* windows = NSApplication.sharedApplication.windows;
    for (NSUInteger index = 0; index < windows.count; ++index) {
      NSView* content = [windows objectAtIndex:index].contentView;
      if (content != nil && isInTree(content, view)) {
        return true;
      }
    }
    return false;
  }
}

std::string unknownViewMessage() {
  return "native window handle is not a view this platform can reach: it is not a view in one of "
         "the application's open windows";
}

bool isMainThread() { return NSThread.isMainThread == YES; }

std::optional<Window> windowOfView(void* view) {
  NSWindow* window = [(__bridge NSView*)view window];
  if (window == nil) {
    return std::nullopt;
  }
  return Window{(__bridge void*)window};
}

bool respondsToSelector(Window window, const char* selectorName) {
  @autoreleasepool {
    return [nsWindow(window) respondsToSelector:selectorNamed(selectorName)];
  }
}

void sendBool(Window window, const char* selectorName, bool value) {
  using Setter = void (*)(id, SEL, BOOL);
  @autoreleasepool {
    reinterpret_cast<Setter>(objc_msgSend)(nsWindow(window), selectorNamed(selectorName),
                                           value ? YES : NO);
  }
}

std::uint8_t sendReturningBool(Window window, const char* selectorName) {
  // Read as a plain byte so an answer other than 0 or 1 reaches the caller unchanged.
  using Getter = signed char (*)(id, SEL);
  @autoreleasepool {
    const signed char answer =
        reinterpret_cast<Getter>(objc_msgSend)(nsWindow(window), selectorNamed(selectorName));
    return static_cast<std::uint8_t>(answer);
  }
}

std::uint64_t styleMask(Window window) {
  return static_cast<std::uint64_t>([nsWindow(window) styleMask]);
}

bool isKindOfPanel(Window window) { return [nsWindow(window) isKindOfClass:[NSPanel class]]; }

std::string className(Window window) {
  @autoreleasepool {
    const char* utf8 = NSStringFromClass([nsWindow(window) class]).UTF8String;
    return utf8 != nullptr ? std::string(utf8) : std::string();
  }
}

}  // namespace kestrio::panel_activation::window_seam
