// NSWorkspace and NSRunningApplication. Notification blocks run on the main operation queue.
// Removing an observer from another thread while the main queue is about to run its block may
// still let that one block run (the documentation does not rule it out); the block owns its
// own copy of the C++ callback, so nothing it uses is freed under it.
#include "platform/workspace.h"

#import <AppKit/AppKit.h>

#include "platform/macos/ns_string.h"

namespace platform::workspace {

struct NotificationRegistration {
  id<NSObject> observer;
};

namespace {

RunningApplication describe(NSRunningApplication* application) {
  return {application.processIdentifier, macos::utf8String(application.bundleIdentifier),
          macos::utf8String(application.localizedName)};
}

}  // namespace

std::optional<RunningApplication> frontmostApplication() {
  @autoreleasepool {
    NSRunningApplication* application = NSWorkspace.sharedWorkspace.frontmostApplication;
    if (application == nil) return std::nullopt;
    return describe(application);
  }
}

std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) {
  @autoreleasepool {
    std::vector<RunningApplication> found;
    NSString* identifier = macos::nsString(bundleIdentifier);
    if (identifier == nil) return found;
    NSArray<NSRunningApplication*>* applications =
        [NSRunningApplication runningApplicationsWithBundleIdentifier:identifier];
    for (NSUInteger i = 0; i < applications.count; ++i) {
      found.push_back(describe([applications objectAtIndex:i]));
    }
    return found;
  }
}

std::optional<RunningApplication> runningApplication(std::int32_t pid) {
  @autoreleasepool {
    NSRunningApplication* application =
        [NSRunningApplication runningApplicationWithProcessIdentifier:pid];
    if (application == nil) return std::nullopt;
    return describe(application);
  }
}

void NotificationToken::remove() {
  if (!registration_) return;
  [NSWorkspace.sharedWorkspace.notificationCenter removeObserver:registration_->observer];
  registration_.reset();
}

NotificationToken observeDidActivateApplication(
    std::function<void(const RunningApplication& application)> block) {
  auto registration = std::make_shared<NotificationRegistration>();
  registration->observer = [NSWorkspace.sharedWorkspace.notificationCenter
      addObserverForName:NSWorkspaceDidActivateApplicationNotification
                  object:nil
                   queue:NSOperationQueue.mainQueue
              usingBlock:^(NSNotification* notification) {
                id application = [notification.userInfo objectForKey:NSWorkspaceApplicationKey];
                if (![application isKindOfClass:[NSRunningApplication class]]) return;
                block(describe(application));
              }];
  return NotificationToken(std::move(registration));
}

// What counts as well formed is the platform's: apps linked against the macOS 14 SDK or later
// get RFC 3986 parsing, which percent-encodes some characters that older parsing refused.
std::optional<Url> urlWithString(std::string_view text) {
  @autoreleasepool {
    NSString* string = macos::nsString(text);
    if (string == nil) return std::nullopt;
    NSURL* url = [NSURL URLWithString:string];
    if (url == nil) return std::nullopt;
    return Url{macos::utf8String(url.absoluteString)};
  }
}

bool openUrl(const Url& url) {
  @autoreleasepool {
    NSString* string = macos::nsString(url.string);
    NSURL* nsUrl = string != nil ? [NSURL URLWithString:string] : nil;
    return nsUrl != nil && [NSWorkspace.sharedWorkspace openURL:nsUrl] == YES;
  }
}

}  // namespace platform::workspace
